// The letter to the accountant, from the buttons of its screen: reveal the files to attach, open
// the letter in the mail program, hand the round the person's words (set it up, send it, ask
// whether it arrived, go ahead with a step of the delivery plan), and record what happened
// (received, sent, filed). Every service call goes through daemon_post_json, where a refusal in
// the reply is a failure too; its failure text reaches the page unchanged. Each command answers null on
// success.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "desktop/dispatcher.h"

namespace tavrin::desktop::letter_send {

// The address of a "To" line: between its last "<" and last ">" when both stand in that order,
// else the whole line; trimmed. "" without a line.
std::string mail_address(const std::optional<std::string>& recipient_line);

// "mailto:<address>?subject=<subject>[&body=<letter>]": the values percent-encoded (the address's
// "@" kept readable), the body only when the letter holds more than white space.
std::string mail_link(const std::optional<std::string>& recipient_line, std::string_view subject,
                      std::string_view letter_plain);

// The words that ask the round to check with the accountant whether the period's letter came.
std::string ask_if_arrived_words(std::string_view recipient, std::string_view period);

// Whether a step of the plan waits for exactly this go-ahead ("Go ahead: <word> · <text>" of a
// step in state ready).
bool go_ahead_is_waiting(std::string_view plan_text, std::string_view request);

inline constexpr std::string_view kStepNoLongerWaiting = "That step is no longer waiting for your OK.";
inline constexpr std::string_view kNoFilesFolder = "there is no folder of files for this period yet";

// A run status reply: success only for an object whose `ok` is the boolean true; otherwise its
// text `error`, else `fallback` (invalid_input either way).
Result<void> read_status_reply(std::string_view reply, std::string_view fallback);

// The nine `letter_*` commands.
const CommandTable& letter_command_table();

}  // namespace tavrin::desktop::letter_send
