// What the app's pay control shows of a bill before the person's OK: the bill file's own values
// (payee, amount, currency, IBAN, reference, due date) as the bill readers read them, each with
// the characters that would make it read as something else made visible, why the control gives
// no OK for it, and the amounts and accounts the card's own words name that the bill file does
// not hold. Pure; the caller reads the bill file and the card.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::decisions {

enum class BillOkState;  // bill_ok_state.h

struct BillPayValue {
  std::string key;  // "payee", "amount", "currency", "iban", "reference" or "due"
  // As bill_file_field reads it ("" when the key is missing); the currency as bill_currency
  // reads it, else as the bill writes it.
  std::string value;
  // The value as drawn: each character that changes how the value reads (a direction mark or
  // override, a zero-width or other invisible character, a space other than U+0020; in the
  // payee a letter that looks like one of another script; in the other values anything outside
  // printable ASCII) replaced by "⟨U+XXXX⟩", and an IBAN in groups of four.
  std::string shown;
  // The characters replaced, as "U+XXXX"; a value with any is never approved here.
  std::vector<std::string> marked;
  friend bool operator==(const BillPayValue&, const BillPayValue&) = default;
};

// An amount or account the card's words name that is not the bill file's, as a person reads
// both: an account with any spacing, dashes or case, letter by letter, or in a country's own
// form ("123456-785"); an amount with a currency sign, code or word on either side ("$10", "10
// euros", "EUR 10", "EUR10") or grouped with cents and none ("9,800.00"); and, read as drawn,
// what a direction override turns, look-alike letters of another script, blanks in a row or a
// line break make of them. Or words that cannot be read one way at all: an amount-like or
// account-like run with a direction control, a right-to-left character or a letter of another
// script in it or beside it, letters that read as digits against its digits ("€lOO", "FI2l"), or
// small capitals beside it ("10 ᴇᴜʀ"). What the app says of them is built from its own reading
// (`cents`, `currency`, `account`), never from the words.
struct CardWordsDiffer {
  std::string key;    // "amount", "iban" or "unclear"
  std::string named;  // as the card writes it (as drawn, where only that reading names it)
  // An amount in hundredths of its currency; none where it reads as more than one number.
  std::optional<std::int64_t> cents;
  // An amount's currency: its ISO code, or the sign or word of the app's own table where that
  // may mean several ("$", "kr"); "" for a figure without one or a sign no table names.
  std::string currency;
  bool other_currency = false;  // a currency sign no table names ("₠295")
  // An account as read: its capitals and digits ("FI2198765419981924"), or a country's own form
  // as the app writes it ("123456-785").
  std::string account;
  friend bool operator==(const CardWordsDiffer&, const CardWordsDiffer&) = default;
};

// Why the control gives no OK for the bill.
enum class BillPayRefusalKind {
  unreadable,   // the bill file's reading problems (detail: them, joined with "; ")
  missing,      // a value the OK covers is missing or blank (detail: its key)
  marked,       // a value holds marked characters (detail: its key)
  amount,       // the amount is no payment or reads more than one way (detail: why)
  currency,     // the bill names no currency in use, or two (detail: why)
  iban,         // the IBAN is not one or its check digits fail (detail: why)
  not_payable,  // the night's own check would refuse the OK (detail: why, joined with "; ")
  settled,      // the bill says it is paid or scheduled already (detail: its status word)
};
struct BillPayRefusal {
  BillPayRefusalKind kind;
  std::string detail;
  friend bool operator==(const BillPayRefusal&, const BillPayRefusal&) = default;
};

// How to write a value the control refuses in a form it reads one way: the value's key and the
// value so written ("295.00 EUR" for "EUR 295.00", "2026-11-01" for "1.11.2026").
struct BillPayHint {
  std::string key;
  std::string write_as;
  friend bool operator==(const BillPayHint&, const BillPayHint&) = default;
};

struct BillPayView {
  std::vector<BillPayValue> values;      // payee, amount, currency, iban, reference, due, in this order
  std::vector<BillPayRefusal> refusals;  // empty when the person may approve the bill
  std::vector<CardWordsDiffer> differs;
  std::vector<BillPayHint> hints;  // for refused values that read one way written otherwise
  // The keys of the payee and reference whose words speak of money (a currency's sign, code or
  // name: "ten euros"), which the sheet says beside the amount it pays.
  std::vector<std::string> money_words;
  // The reference reads as no bank's reference (a creditor reference by its check digits, a
  // national one, digits alone): it is the bill file's own words, and drawn as such.
  bool reference_words = false;
  friend bool operator==(const BillPayView&, const BillPayView&) = default;
};

// The view of the bill file `text` named `name` in `vault`, against `card_words` (the card's
// question, note and answer labels, one after the other). What the card's words name gates
// nothing: the OK rests on the bill file's own values. A value the OK covers is approved
// here only in printable ASCII: the paying round hands those bytes to the bank, and a person
// cannot check bytes that read as other ones. The payee may be written in any script, but in
// one (lookalike_characters), and never with invisible or direction characters.
BillPayView bill_pay_view(std::string_view vault, std::string_view name, std::string_view text,
                          std::string_view card_words);

// Whether the person may give their OK on the bill drawn as `view`, where their OK on it stands as
// `ok`: none in place and nothing refused. The pay control, the bill's page, the confirmation
// sheet and the press ask this alone.
bool bill_pay_gives_ok(const BillPayView& view, BillOkState ok);

// How much of a card's or bill's words the readers read: their first this many bytes (cut at a
// character's start), which they read several times over within a fraction of the open sheet's
// one-second re-read on a busy machine. Words past it are said to be unread.
inline constexpr std::size_t kWordsReadBytes = 8192;

// What `words` name against the values of `view` (its `differs` are those of the card's words):
// for other words drawn beside the same control, the bill's own text among them. Only their
// first kWordsReadBytes are read.
std::vector<CardWordsDiffer> card_words_differ(const BillPayView& view, std::string_view words);

// The words as far as the readers read them: their first kWordsReadBytes, cut at a character's
// start.
std::string_view words_read(std::string_view words);

// Whether a character is not seen, or moves or reads as something else, in a text a person is
// to check: controls, direction marks, overrides and isolates, zero-width, default-ignorable and
// other characters that draw as nothing, spaces other than U+0020, variation selectors and tags,
// and U+FFFD for what is not UTF-8.
bool changes_how_text_reads(char32_t c);

// The text with each character changes_how_text_reads names written as "⟨U+XXXX⟩" (but line
// breaks), so words a round wrote cannot turn or hide the app's own words around them; with
// `other_scripts`, each letter of a script other than Latin too, for words whose look-alikes
// are the point.
std::string marked_text(std::string_view text, bool other_scripts = false);

}  // namespace tavrin::decisions
