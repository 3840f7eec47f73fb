// Answering and dismissing a question card from the app, and the inbox's "+ n more" label. The
// card is found by its `slug` in the questions folder of the vault's active person and rewritten
// whole, so the service sees the change the next time it reads the folder. In the made-up
// household nothing is ever changed.
//
// The person's OK to pay comes only from the app's pay control on a payment card, drawn in the
// app's words from the bill file the card is `about` (bills/<about>.md of the household's books):
// pay_bill approves that bill with the person's stamp right after the card is answered. Nothing
// else in the app writes a stamp; no answer in words does, whatever it says and whichever of the
// card's buttons gave it. An answer in words to a payment card, or its dismissal, takes an OK
// that bill carries back (before the card is written), whichever card gave it: the person's last
// word about a bill counts.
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

// The pay control of the payment card in the file `file` of the questions folder (the card the
// inbox drew, whichever other file holds its slug), as JSON: "null" for a card of another kind,
// else {title, file, source, covers (the lead over the values the OK covers; null when it gives
// none), rows (key, label, value as drawn, blank, marked characters: payee, amount, currency,
// IBAN, reference, due date), differs (the card's words that name another amount or account),
// flags_note (the line that points the person to them before the button; null without any),
// standing (the person's OK that stands on the bill, in words; null without one), refused (why
// it gives no OK) with refused_lead, chips_note, button (its label; null when refused or an OK
// stands) and shown (the digest of what it was drawn from; null then)}, texts in the locale's
// words. A card whose slug another card file holds too, or a card of another set of books (whose
// bills no night pays), is refused with the reason before its bill is read. Fails when the file
// is not a plain ".md" name or holds no card. Logs what it shows.
Result<std::string> bill_pay_view(std::string_view file, const std::optional<std::string>& locale);

// The person's press of the pay control of the card in `file`: when `shown` is the digest of the
// card and bill as they stand and the control gives an OK, the card is answered in the app's
// words and the bill carries the person's stamp over the values shown; answers how many cards are
// still open. Fails, writing nothing, when the card or bill changed since (a card or bill
// rewritten by an agent between the showing and the press), the card is not a payment card, the
// control refuses the bill, an OK of the person's stands on it already, in the made-up household,
// or as answer_question's writes fail.
Result<std::uint64_t> pay_bill(std::string_view file, std::string_view shown,
                               const std::optional<std::string>& locale, const VaultRename& rename = nullptr);

// `answer_question`, `dismiss_question`, `inbox_more_label`, `bill_pay_view` and `pay_bill`.
CommandTable question_card_command_table();

}  // namespace tavrin::desktop
