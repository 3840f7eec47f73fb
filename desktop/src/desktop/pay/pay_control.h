// The app's pay control: the one place the person's OK to pay comes from. It is drawn on a
// payment card, in the app's words, from the bill file the card is `about` (bills/<about>.md of
// the household's books), and its press approves that bill with the person's stamp right after
// the card is answered. Nothing else in the app writes a stamp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "desktop/dispatcher.h"
#include "desktop/vault_file_write.h"

namespace tavrin::desktop {

// The pay control of the payment card in the file `file` of the questions folder (the card the
// inbox drew, whichever other file holds its slug), as JSON: "null" for a card of another kind,
// else {title, file, source, rows (key, label, value as drawn, blank, marked characters: payee,
// amount, currency, IBAN, reference, due date), standing (the person's OK that stands on the
// bill, in words; null without one) with covers and take_back (the label of the control that
// takes it back, with bill, the bill's name; null unless it can be), refused (why the bill file
// gives no OK) with refused_lead and refused_next (what to do), gives_ok (bill_pay_gives_ok: the
// one answer to whether an OK may be given here), chips_note, note and open (the
// control's line and its label; null unless it offers an OK) and sheet (the app's confirmation
// sheet, null then: title, lead, rows drawn from the bill file alone, only what the OK pays (payee,
// amount in figures and in words, currency, IBAN, reference, quoted with a note where it is words
// no bank reads, and due date; not the bill's source, text or name), notes with notes_lead (what
// the round's words name otherwise, in the app's words), ok_does, button naming the amount,
// cancel, changed (the words for values that changed while it was open) and shown (the digest of
// what it was drawn from))}, texts in the locale's words. What the card's words name gates
// nothing: it is said on the sheet. A card whose slug another card file holds too, or a card of
// another set of books (whose bills no night pays), is refused with the reason before its bill is
// read. Fails when the file is not a plain ".md" name or holds no card. Logs what it shows.
// On the bill's page (`page`, the bill's name) the card must be the one that page offers
// (card_files::payment_card_about), `card_words` {lead, text} are the card's words to draw beside
// the control, quoted as the round's (null elsewhere), and the sheet names what the bill's own
// text names too.
Result<std::string> bill_pay_view(std::string_view file, const std::optional<std::string>& locale,
                                  const std::optional<std::string>& page = std::nullopt);

// The person's press of the sheet's button for the card in `file`: when `shown` is the digest of the
// card and bill as they stand, drawn in the same place (`page` as for bill_pay_view), and the
// control gives an OK there, the card is answered in the app's words and the bill carries the person's stamp
// over the values shown; answers how many cards are still open. Fails, writing nothing, when the card or bill
// changed since (a card or bill rewritten by an agent between the showing and the press), the card is not a
// payment card, the control refuses the bill, an OK of the person's stands on it already, in the made-up
// household, or as answer_question's writes fail, saying in the person's words that nothing was
// approved, why, and what to do.
Result<std::uint64_t> pay_bill(std::string_view file, std::string_view shown,
                               const std::optional<std::string>& locale, const VaultRename& rename = nullptr,
                               const std::optional<std::string>& page = std::nullopt);

// The person's OK taken back from the household's bill bills/<name>.md where it shows (the pay
// control, the bill's line and page), with no card: its stamp spent first, then the OK taken off
// the bill; answers the words that say so. Fails, writing nothing, in the made-up household, for
// a name that is not a plain file name, when no OK of the person's stands on the bill (none, the
// round's own "approved", or one a paying round has been handed already), or when the OK cannot
// be taken off the bill's text.
Result<std::string> take_back_bill_ok(std::string_view name, const std::optional<std::string>& locale,
                                      const VaultRename& rename = nullptr);

// `bill_pay_view`, `pay_bill` and `bill_ok_take_back`.
CommandTable pay_control_command_table();

}  // namespace tavrin::desktop
