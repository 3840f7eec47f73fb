// What backs one line of a bookkeeping period, and its amount and date as the ledger shows them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::decisions {

struct BackingFacts {
  bool has_receipt = false;  // a receipt path or photo that is not blank
  bool has_amount = false;
  bool agent_may_be_working = true;  // false only when the service said no session runs
  bool period_open = true;           // the close run is neither "done" nor "sent"
  bool could_not_look = false;
};

struct LineBacking {
  enum class State { found, working, settled, blocked, asking };
  State state = State::working;
  std::string text;
  friend bool operator==(const LineBacking&, const LineBacking&) = default;
};

LineBacking line_backing_state(const std::optional<std::string>& kind,
                               const std::optional<std::string>& status,
                               const std::optional<std::string>& detail,
                               const std::optional<std::string>& receipt_path, const BackingFacts& facts);

// Two decimals, grouped from the right; "+" only in front of an amount above zero when asked
// for, and no sign at all below zero (money going out shows as a plain figure).
std::string format_line_amount(double amount, bool plus_sign, std::string_view group_separator,
                               std::string_view decimal_separator);

// The first four characters of a period when they are ASCII digits.
std::optional<std::string> period_year_prefix(std::string_view period);

// "05-14" for "2026-05-14" when no year or the date's year is given; otherwise unchanged.
std::string date_label_in_year(std::string_view date, const std::optional<std::string>& year);

}  // namespace tavrin::decisions
