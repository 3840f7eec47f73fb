// Answering and dismissing a question card from the app, and the inbox's "+ n more" label. The
// card is found by its `slug` in the questions folder of the vault's active person and rewritten
// whole, so the service sees the change the next time it reads the folder. In the made-up
// household nothing is ever changed.
//
// No answer in words gives an OK to pay (desktop/pay/pay_control.h gives it), whatever it says
// and whichever of the card's buttons gave it. An answer in words to a payment card, or its
// dismissal, takes an OK that bill carries back (before the card is written), whichever card
// gave it: the person's last word about a bill counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "desktop/dispatcher.h"
#include "desktop/vault_file_write.h"

namespace tavrin::desktop {

// The inbox's line under the cards it draws: none for 0 hidden, else "+ 1 more", "+ 12 more".
std::optional<std::string> inbox_more_label(std::uint64_t hidden);

// Writes the person's answer into the current vault's card with `slug` and answers how many
// cards are still open. Fails, before any file is touched, with "nothing was typed" for blank
// words, "text must not contain a NUL character: ..." for words holding a NUL (a reason holding
// one is refused the same way), and "answer_question: this is the made-up household, so nothing
// is sent" in the demo;
// then with "<folder>: <error>" when the questions folder cannot be listed, "no open card with
// slug <slug>" (not_found) when no readable card has it, and "<file>: <error>" when a write
// fails (card and bill then keep their old text), or "<bill>: the OK to pay it cannot be taken
// back, so the answer was not written" (invalid_input). The first card in the folder's listing
// order wins, whatever its status. Sets `last_answer_at`.
Result<std::uint64_t> answer_question(std::string_view slug, std::string_view text,
                                      const VaultRename& rename = nullptr);

// Dismisses the card as the person's: a reason that is not blank is recorded with it. Fails as
// answer_question does (its demo text naming "dismiss_question"); leaves `last_answer_at`.
Result<std::uint64_t> dismiss_question(std::string_view slug, const std::optional<std::string>& reason,
                                       const VaultRename& rename = nullptr);

// `answer_question`, `dismiss_question` and `inbox_more_label`.
CommandTable question_card_command_table();

}  // namespace tavrin::desktop
