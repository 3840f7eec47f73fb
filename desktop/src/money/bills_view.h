// The bills the money round found, as the money home lists them: each row of the set's bills.md
// read into a record, its display line (amount, when it falls due, its state, its note and the
// note's warning), the sections by state, and `money_bill`, which opens one bill note. Nothing
// here pays or approves anything: the round's word "approved" in bills.md is shown, not acted on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "decisions/i18n/locale.h"
#include "decisions/money_round/bill_ok_state.h"

namespace tavrin::desktop::money {

struct BillRecord {
  std::string name;
  std::optional<std::int64_t> amount_cents;
  std::string amount_text;
  std::optional<std::string> currency;
  std::string due;
  std::string from;
  std::string status_text;
  std::string status_detail;
  std::optional<std::string> status_word;  // one of the ten words, lower-case
  std::string row;
  friend bool operator==(const BillRecord&, const BillRecord&) = default;
};

// Stem to note text, ascending by stem.
using BillNotes = std::map<std::string, std::string>;

// The bills of bills.md. Unlike the service's lint, a currency counts only when the cell's first
// blank is the fourth byte from its end, so "1 200.00 EUR" stays one amount text.
std::vector<BillRecord> bill_records(std::string_view bills_text);

// The first ten characters of the text when they form a YYYY-MM-DD date.
std::optional<std::string> leading_date(std::string_view text);
// Days from `today` to `date` (negative when it passed); none unless both are YYYY-MM-DD dates.
std::optional<std::int64_t> days_until(std::string_view date, std::string_view today);
// 0 still to pay (also without a word), 1 pays itself, 2 on its way, 3 not paying, 4 paid.
int bill_section(const std::optional<std::string>& status_word);
// The pieces of a status detail that add something to the (lower-cased) status.
std::vector<std::string> status_detail_pieces(std::string_view detail, std::string_view status);
// The stem of the first note whose payee and due are the bill's, exactly.
std::optional<std::string> bill_file_for(const BillRecord& bill, const BillNotes& notes);

// One {"amount","due","file","from","name","status","take_back","warning"} per bill, in the order
// given. A bill whose note has the person's OK in place in `oks` (stem to bill_ok_words) shows
// that as its status, whatever bills.md says, and `take_back` (the label of the control that
// takes it back; null otherwise) when its note is in `standing`, the OKs no paying round has been
// handed yet. A bill bills.md calls approved with no OK of the person's in place reads as the
// round's word, never as theirs.
nlohmann::json bill_lines(const std::vector<BillRecord>& bills,
                          const std::optional<std::string>& default_currency, std::string_view today,
                          const decisions::UiLocale& locale, const BillNotes& notes,
                          const BillNotes& oks = {}, const std::set<std::string>& standing = {});

// Where the person's OK on the bill note `name` of the household's own books in `vault` stands
// now: the night's check with the person's stamp key and the record of spent OKs.
decisions::BillOkState household_bill_ok(const std::filesystem::path& vault, std::string_view name,
                                         std::string_view text);

// The person's OK on the bill note `text` in their words, when it is in place (standing: "You
// approved paying 295.00 EUR to Helsingin Vesi on 24 Oct; answer Not yet to take it back.", or
// handed to a paying round); none otherwise.
std::optional<std::string> bill_ok_words(std::string_view text, decisions::BillOkState state,
                                         const decisions::UiLocale& locale);

// stem -> bill_ok_words of each note of the household's own books in `vault` with an OK in place;
// the stems of those still standing (no paying round handed them) go into `standing` when given.
BillNotes household_bill_oks(const std::filesystem::path& vault, const BillNotes& notes,
                             const decisions::UiLocale& locale, std::set<std::string>* standing = nullptr);

// Bills with a readable due day first, earlier first; ties and the rest by name in byte order.
void sort_bills(std::vector<BillRecord>& bills);

// `money_bill`: {"body","caption","pay_card","payee","standing","take_back"} of
// bills/<name>.md of the selected set, or the refusal; `standing` is bill_ok_words of the
// person's OK in place on it, else null; `take_back` the label of the control that takes a
// standing one back, else null; `pay_card`, with no OK of the person's in place on a bill of the
// household's own books (not the made-up household's), the file of the payment card about it
// (card_files::payment_card_about) whose pay control the page offers, else null.
Result<nlohmann::json> money_bill(std::string_view name, const std::optional<std::string>& page_locale);

}  // namespace tavrin::desktop::money
