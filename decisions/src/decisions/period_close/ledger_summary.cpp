/*
 * Works out what the ledger says about a line: the state of its proof with a short text, its
 * amount and its date label. The state comes from a chain of checks on the status and the caller's
 * facts where the first match returns, so the order of the checks is the rule itself. The
 * formatting functions are independent of it and of each other, and text in an unexpected form is
 * returned unchanged or as no value instead of raising an error.
 */
#include "decisions/period_close/ledger_summary.h"

#include <algorithm>
#include <utility>

#include "decisions/period_close/ledger_scope.h"
#include "text/case.h"
#include "text/char_class.h"
#include "text/number_text.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

using State = LineBacking::State;

LineBacking working_on_it(const std::optional<std::string>& detail) {
  std::string text(trimmed_field(detail));
  return {State::working, text.empty() ? "working on it" : std::move(text)};
}

// The line's own kind names the proof when it is a document kind. Otherwise, as for a transaction,
// the file extension decides in any case: "scan.PDF" is an invoice, while "scan.jpg" or a photo
// without a path is a receipt.
LineBacking found(const std::optional<std::string>& kind, const std::optional<std::string>& receipt_path) {
  const std::string_view k = kind ? std::string_view(*kind) : std::string_view();
  if (k == "statement" || k == "invoice" || k == "receipt") return {State::found, std::string(k)};
  const bool pdf = text::to_lower(trimmed_field(receipt_path)).ends_with(".pdf");
  return {State::found, pdf ? "invoice" : "receipt"};
}

}  // namespace

LineBacking line_backing_state(const std::optional<std::string>& kind,
                               const std::optional<std::string>& status,
                               const std::optional<std::string>& detail,
                               const std::optional<std::string>& receipt_path, const BackingFacts& facts) {
  // A receipt already in hand outweighs a failed look.
  const bool blocked = facts.could_not_look && !facts.has_receipt;
  if (!status) return blocked ? LineBacking{State::blocked, "couldn't look"} : working_on_it(detail);
  const std::string& s = *status;
  // These two answers hold whether or not the agent could look, so they come before the blocked
  // check.
  if (s == "none_issued") return {State::settled, "none issued"};
  if (s == "ask") return {State::asking, "asking you"};
  if (blocked) return {State::blocked, "couldn't look"};
  if (s == "pending" || s == "skeleton") return working_on_it(detail);
  if (s == "collecting")
    return facts.agent_may_be_working ? working_on_it(detail) : LineBacking{State::working, "interrupted"};
  // With an amount known, only the receipt can be missing. Without one, a receipt counts as found
  // only under "matched"; otherwise the transaction is what is missing.
  if (facts.has_amount) {
    if (facts.has_receipt) return found(kind, receipt_path);
    return {State::working, facts.period_open ? "still looking" : "no receipt"};
  }
  if (s == "matched" && facts.has_receipt) return found(kind, receipt_path);
  return {State::working, facts.period_open ? "still looking" : "no transaction"};
}

std::string format_line_amount(double amount, bool plus_sign, std::string_view group_separator,
                               std::string_view decimal_separator) {
  const std::string fixed = text::fixed_text(amount < 0 ? -amount : amount, 2);
  const auto point = fixed.find('.');
  const std::string whole = fixed.substr(0, point);
  const std::string decimals = point == std::string::npos ? "00" : fixed.substr(point + 1);
  std::string out = plus_sign && amount > 0 ? "+" : "";
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A separator goes in wherever a multiple of three digits remains: 1234567 gets one before the
    // 2 and one before the 5. Skipping i = 0 keeps 123 from starting with one.
    if (i > 0 && (whole.size() - i) % 3 == 0) out += group_separator;
    out += whole[i];
  }
  return out + std::string(decimal_separator) + decimals;
}

std::optional<std::string> period_year_prefix(std::string_view period) {
  // The length check is needed because all_of is true for an empty text and would accept a short
  // one such as "26".
  if (period.size() < 4 || !std::ranges::all_of(period.substr(0, 4), text::is_ascii_digit))
    return std::nullopt;
  return std::string(period.substr(0, 4));
}

std::string date_label_in_year(std::string_view date, const std::optional<std::string>& year) {
  const auto first = date.find('-');
  const auto second = first == std::string_view::npos ? first : date.find('-', first + 1);
  // Exactly two dashes are required; the parts after the year are not checked further.
  if (second == std::string_view::npos || date.find('-', second + 1) != std::string_view::npos)
    return std::string(date);
  const std::string_view head = date.substr(0, first);
  if (head.size() != 4 || !std::ranges::all_of(head, text::is_ascii_digit)) return std::string(date);
  if (year && *year != head) return std::string(date);
  return std::string(date.substr(first + 1));
}

}  // namespace tavrin::decisions
