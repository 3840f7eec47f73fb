// The person's asks to the money round: each is written as a Markdown file <stamp>.md into the
// selected set's asks folder, where the agent reads it, and its text is handed to the round
// (round_client.h). Ordinary asks carry what was done on a screen (the verb, the rows, the group
// and the words); catch-up asks carry the person's answer to the catch-up offer (catch_up.h).
//
// The front matter is read by the agent, so every one-line value has its line breaks and other
// control characters turned into blanks before it is written; the ask text keeps the words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/money_round/ledger_rows.h"
#include "decisions/money_round/round_file.h"
#include "money/catch_up.h"

namespace tavrin::desktop::money {

// What a `money_ask` call carries.
struct AskRequest {
  std::string verb;
  std::vector<std::string> rows{};  // row ids
  std::optional<std::string> group{};
  std::optional<std::string> words{};
  std::optional<std::string> period{};
  std::optional<std::string> stamp{};     // the page's own stamp for the file, when it has the form
  std::optional<std::string> catch_up{};  // "all", "reports", "later" or "again"
};

// YYYY-MM-DD-HHMMSS: 17 characters, "-" at 4, 7 and 10, digits elsewhere.
bool is_ask_stamp(std::string_view text);
// The stamp of a UTC time, seconds since 1970.
std::string ask_stamp_at(std::int64_t secs);

// The text with each control character (C0, DEL, C1) as a blank.
std::string one_line_value(std::string_view text);

// The ordinary ask file: status, asked_at, verb (its double quotes as apostrophes), the period
// when not empty, the group (as `item` for "said about a payment"), the ids of `selected` rows,
// then money_ask_text of the request.
std::string ordinary_ask_file(std::string_view asked_at, const AskRequest& ask,
                              const std::vector<decisions::MoneyRow>& selected);

// The catch-up ask file: status, asked_at, verb "catch up", mode, release and the ids answered
// (the reshape ones; in mode all the fetch ones after them), then catch_up_ask_text.
std::string catch_up_ask_file(std::string_view asked_at, const CatchUp& offer, decisions::RoundMode mode);

// Writes a new <stamp>.md into the selected set's asks folder (made when missing), or under the
// next free second when the name is taken: a reader never sees half a file and no ask replaces
// another. `now` stands in for a stamp that does not read as a time. The failure is "asks/: "
// and the system's words.
std::optional<std::string> write_ask_file(std::string_view stamp, std::int64_t now, std::string_view text);

// `money_ask`: none when the ask is on its way (or, for "later" and "again", when the choice is
// kept), else the words for the page. A stamp already taken in the asks folder moves on to the
// next free second, so two asks of one second both stay.
std::optional<std::string> money_ask_body(const AskRequest& ask);

}  // namespace tavrin::desktop::money
