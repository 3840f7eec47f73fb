// The bills of a set of books: the table of bills.md that the app draws the due list from, and
// the bill files whose frontmatter holds the person's OK to pay. Pure; the caller reads the
// files (an unreadable one comes as empty text).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "text/frontmatter_split.h"

namespace tavrin::decisions {

enum class BillStatus { Found, Asked, Later, Approved, Scheduled, Paid, Declined, Yours, Automatic, Failed };

struct BillRow {
  std::optional<std::int64_t> amount_cents;
  std::string bill;  // never empty
  std::string amount_text;
  std::string due;
  std::string from;
  std::string status_word;  // before the first ":", trimmed, as written
  std::string status_detail;
  std::string row;
  std::optional<std::string> currency;
  std::optional<BillStatus> status;
  friend bool operator==(const BillRow&, const BillRow&) = default;
};

struct BillFile {
  std::string name;  // file name without ".md"
  std::string text;
};

// The bill rows of every table with `bill` and `status` columns, in file order.
std::vector<BillRow> parse_bills_rows(std::string_view text);

// Problems of bills.md and the bill files; none means the contract holds. Pass the files
// sorted by path.
std::vector<std::string> lint_bills(std::string_view bills_text, const std::vector<BillFile>& files);

// "YYYY-MM-DD" with a four-character year, month 1-12 and day 1-31; the calendar is not checked.
bool is_due_date(std::string_view text);

// "1 250.00 SEK" gives ("1 250.00", "SEK"); only three capital letters after the last space
// count as a currency.
std::pair<std::string, std::optional<std::string>> split_amount_currency(std::string_view text);

// Where a bill file's frontmatter lies, for every reader and writer of bills alike: an opening
// line that trims to "---", up to the next line that trims to "---" (white space in the Unicode
// sense), or to the end of the text when none does.
inline constexpr text::FrontmatterRules kBillFrontmatter = text::kHandEditedFrontmatter;

// The frontmatter of a bill file by kBillFrontmatter (a view of `text`), or none.
std::optional<std::string_view> bill_frontmatter(std::string_view text);

// One frontmatter value of a bill file: the first line of the key by the card walk
// (frontmatter_walk, KeyLineRule::bill), the rest after its ":" trimmed and stripped of double
// quotes at both ends; none without frontmatter or key.
std::optional<std::string> bill_file_field(std::string_view text, std::string_view key);

// Why a bill file cannot carry an OK that means one thing: a key the OK rests on (`status`, the
// covered values and `currency`, their `approved_` copies, `approved_at`, `approved_stamp`) written twice
// or longer than kMoneyCellLimit, a frontmatter that YAML front-matter readers (plain "---"
// fences, closed) cut elsewhere or that the writers cannot rewrite exactly (frontmatter_walk_refusal),
// a frontmatter that is not one YAML mapping, or a key whose
// YAML value differs from what bill_file_field reads. Empty for a sound file (or none without
// frontmatter). The app approves only a bill without these problems.
std::vector<std::string> bill_file_reading_problems(std::string_view text);

// Why the OK of an approved bill does not hold, or none when it does: a missing `approved_at`,
// else the reading problems above, else each covered value that changed since the OK (the
// currency as bill_currency reads it against `approved_currency`).
std::optional<std::vector<std::string>> bill_approval_problems(std::string_view text);

// No white space, upper case, "," as "."; the form in which approved and current values match.
std::string approval_form(std::string_view text);

// The values an OK covers, each a single line as bill_file_field reads it.
struct BillOkValues {
  std::string_view amount;
  std::string_view iban;
  std::string_view reference;
  std::string_view due;
  std::string_view currency;
  std::string_view payee;
};

// What the person's stamp on a bill's OK covers: "bill", the vault's path, the bill's name, the
// time of the OK, then amount, IBAN, reference, due date, currency and payee, one a line, each
// exactly as given. A stamp over it breaks when any byte of these changes. A stamp made before
// the currency and the payee were covered verifies over none of these texts.
std::string bill_approval_text(std::string_view vault, std::string_view name, std::string_view approved_at,
                               const BillOkValues& values);

// What the person's stamp on an approved bill file covers: bill_approval_text over the vault's
// path (trailing "/" dropped), the file's name (without ".md"), its `approved_at` and its
// `approved_` values as bill_file_field reads them, which are the values the night hands the
// paying round. The app stamps this text when the person approves the bill.
std::string bill_ok_stamp_text(std::string_view vault, std::string_view name, std::string_view text);

// Whether `stamp` is the person's stamp over `text` (client::person_stamp_matches, passed in so
// that this stays pure).
using StampMatches = bool (*)(std::string_view text, std::string_view stamp);

// Why a bill file of `vault` named `name` may not be paid, or none when it may: it must say
// `approved`, its OK must hold (bill_approval_problems), each stamped `approved_` value must be
// one the money readers take, read one way as bill_values.h reads it (a positive amount within
// its currency's minor digits, a currency in use that the amount does not contradict, an IBAN
// whose check digits hold, a payee in one script, a due date; no control character, no white
// space at either end) written as the app writes it (card_quote_string) or plain where YAML 1.1
// and 1.2 read the same text (codec::yaml_plain_reads_as_text), and its `approved_stamp` must be
// the person's stamp over bill_ok_stamp_text. The one check of both programs: the app's before
// it writes an OK, the night's before it lists a bill to pay.
std::optional<std::vector<std::string>> bill_payable_problems(std::string_view vault, std::string_view name,
                                                              std::string_view text, StampMatches matches);

// How long an OK of the person's (a bill's, a report's) stands while it is not spent: this many
// days after its `approved_at`. An approved bill makes the next night act, so an OK is normally
// spent within a day; one that waited a month rests on values the person saw a month ago, past
// most due dates, and a forgotten OK must not pay on its own later. The person gives it again in
// a moment.
inline constexpr std::int64_t kPersonOkStandsDays = 30;

// Whether an OK given at `approved_at` (RFC 3339) no longer stands at `now` (seconds since
// 1970): older than kPersonOkStandsDays, a time that does not read, or one more than a day
// after `now` (a clock set wrong would otherwise stretch it).
bool person_ok_expired(std::string_view approved_at, std::int64_t now);

// Whether a bill file's `status` says approved: the word before any ":", in any case.
bool bill_file_says_approved(std::string_view text);

// The bill file approved: `status: approved`, `approved_at`, the current amount, IBAN, reference,
// due date and payee copied to their `approved_` keys, the currency bill_currency reads (none
// when it reads none) as `approved_currency`, and `approved_stamp`; its layout kept. The text
// unchanged when it has no frontmatter. A draft: whether the file may carry the OK is the
// checks' (approved_bill_text, bill_payable_problems).
std::string approve_bill_text(std::string_view text, std::string_view approved_at, std::string_view stamp);

// approve_bill_text read back: the approved text, or why no OK is written (the file has reading
// problems, or the result does not read as written: frontmatter_rewrite_problem).
Result<std::string> approved_bill_text(std::string_view text, std::string_view approved_at,
                                       std::string_view stamp);

// The person's OK taken back from a bill file that says approved: `status: asked` (a card asked
// about it and the round has still to read the answer) on its first `status` line and every
// later one removed, and every line of `approved_at`, the `approved_` copies and
// `approved_stamp` removed with the rest of its value; the other lines, their line ends, the
// fences and the body kept (card_rewrite_keys over kBillFrontmatter). The text unchanged when it does not say
// approved; why not when the OK cannot be taken off it: no frontmatter the writers find, a line
// the line readers or a YAML reader (however the key is written) still take as the OK, or, for
// a bill YAML readers read alike, any other value read otherwise than before
// (frontmatter_rewrite_problem).
Result<std::string> withdrawn_bill_text(std::string_view text);
// The same, none when the OK cannot be taken off.
std::optional<std::string> withdraw_bill_ok_text(std::string_view text);

}  // namespace tavrin::decisions
