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

// One frontmatter value of a bill file, outer double quotes removed; none without frontmatter
// or key.
std::optional<std::string> bill_file_field(std::string_view text, std::string_view key);

// Why a bill file cannot carry an OK that means one thing: a key the OK rests on (`status`, the
// four covered values, their `approved_` copies, `approved_at`, `approved_stamp`) written twice
// or longer than kMoneyCellLimit, a frontmatter that is not one YAML mapping, or a key whose
// YAML value differs from what bill_file_field reads. Empty for a sound file (or none without
// frontmatter). The app approves only a bill without these problems.
std::vector<std::string> bill_file_reading_problems(std::string_view text);

// Why the OK of an approved bill does not hold, or none when it does: a missing `approved_at`,
// else the reading problems above, else each covered value that changed since the OK.
std::optional<std::vector<std::string>> bill_approval_problems(std::string_view text);

// No white space, upper case, "," as "."; the form in which approved and current values match.
std::string approval_form(std::string_view text);

// What the person's stamp on a bill's OK covers: "bill", the vault's path, the bill's name, the
// time of the OK, then the approval forms of amount, IBAN, reference and due date, one a line.
// A stamp over it breaks when any of these changes.
std::string bill_approval_text(std::string_view vault, std::string_view name, std::string_view approved_at,
                               std::string_view amount, std::string_view iban, std::string_view reference,
                               std::string_view due);

// What the person's stamp on an approved bill file covers: bill_approval_text over the vault's
// path (trailing "/" dropped), the file's name (without ".md"), its `approved_at` and its
// `approved_` values. The app stamps this text when the person approves the bill; the bills
// night pays the bill only when the file's `approved_stamp` is that stamp.
std::string bill_ok_stamp_text(std::string_view vault, std::string_view name, std::string_view text);

// Whether a bill file's `status` says approved: the word before any ":", in any case.
bool bill_file_says_approved(std::string_view text);

// The bill file approved: `status: approved`, `approved_at`, the current amount, IBAN, reference
// and due date copied to their `approved_` keys, and `approved_stamp`; its layout kept. The text
// unchanged when it has no frontmatter.
std::string approve_bill_text(std::string_view text, std::string_view approved_at, std::string_view stamp);

}  // namespace tavrin::decisions
