/*
 * Reads the rows of bills.md into records, turns the records into JSON lines for display, and
 * opens a single bill note as JSON. bill_records fills a record's status word from the table
 * below, and that word then decides the section, the wording of the status and whether a bill can
 * read as overdue. bill_lines joins each record to a note by payee and due day. It takes the OK
 * sentences and the standing stems as arguments, which household_bill_oks can build first. Whether
 * an OK is in place comes from checking the note through household_bill_ok, never from the word in
 * the row.
 */
#include "money/bills_view.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "client/person_stamp.h"
#include "codec/debug_text.h"
#include "codec/json_members.h"
#include "decisions/i18n/plural_text.h"
#include "decisions/money_round/bills.h"
#include "decisions/money_round/books_folders.h"
#include "decisions/money_round/money_dates.h"
#include "decisions/money_round/money_text.h"
#include "desktop/app_paths.h"
#include "desktop/demo/demo_household.h"
#include "desktop/first_run_files.h"
#include "desktop/inbox/card_files.h"
#include "desktop/screen_locale.h"
#include "money/holdings_view.h"
#include "money/money_files.h"
#include "money/money_word.h"
#include "text/case.h"
#include "text/trim.h"
#include "time/rfc3339.h"
#include "time/time_zone.h"
#include "utils/spent_person_oks.h"

namespace tavrin::desktop::money {
namespace {

using nlohmann::json;

// Ties a status word to the text key that is shown for it and to the number bill_section returns.
struct StatusWord {
  std::string_view word;
  std::string_view key;
  int section;
};

// The size is written out, so an eleventh row without raising it does not compile, while raising
// it without a row leaves a blank entry that an empty status would match in bill_records.
constexpr std::array<StatusWord, 10> kStatusWords{{
    {"found", "bill_status_found", 0},
    {"asked", "bill_status_asked", 0},
    {"later", "bill_status_later", 0},
    {"approved", "bill_status_approved", 0},
    {"failed", "bill_status_failed", 0},
    {"scheduled", "bill_status_scheduled", 2},
    {"yours", "bill_status_yours", 2},
    {"automatic", "bill_status_automatic", 1},
    {"declined", "bill_status_declined", 3},
    {"paid", "bill_status_paid", 4},
}};

// The comparison is exact, so the word must already be lower-case. The pointer leads into the
// constant table and stays valid; null means no word or one not listed.
const StatusWord* status_word_entry(const std::optional<std::string>& word) {
  if (!word) return nullptr;
  for (const StatusWord& w : kStatusWords)
    if (w.word == *word) return &w;
  return nullptr;
}

// A YYYY-MM-DD date as its day number.
std::optional<std::int64_t> read_day(std::string_view text) {
  return decisions::ymd_day_number(text);
}

// The runs of letters, digits and apostrophes (the typographic one written as "'").
std::vector<std::string> words_of(std::string_view lowered) {
  std::vector<std::string> words;
  std::string current;
  const auto* p = reinterpret_cast<const std::uint8_t*>(lowered.data());
  const auto length = static_cast<std::int32_t>(lowered.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c;
    // Moves i past one whole code point and gives a negative c for ill-formed bytes, which then
    // end the current word like a blank does.
    U8_NEXT(p, i, length, c);
    // Both apostrophes are stored as the same single byte, so "don’t pay" and "don't pay" give the
    // same two words for the test in status_detail_pieces.
    if (c == '\'' || c == 0x2019) {
      current += '\'';
    } else if (c >= 0 && (u_isalpha(c) || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_isdigit(c) ||
                          u_getNumericValue(c) != U_NO_NUMERIC_VALUE)) {
      // The source bytes are copied as they stand, so lower-casing has to happen before the call.
      current.append(lowered.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      // A moved-from string has no promised content, so it is cleared before the next word is
      // collected.
      current.clear();
    }
  }
  // A word that runs to the end of the text has no separator after it to push it.
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

// Counts the bytes that do not continue a UTF-8 sequence: "é" is the two bytes C3 A9 and counts
// once.
std::size_t code_point_count(std::string_view s) {
  return static_cast<std::size_t>(
      std::ranges::count_if(s, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Equal, or the shorter (at least three characters) begins the longer.
bool word_matches(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const std::string& shorter = a.size() <= b.size() ? a : b;
  const std::string& longer = a.size() <= b.size() ? b : a;
  // "sched" begins "scheduled" and matches; "by" is too short to match anything but itself. The
  // minimum is counted in characters, so a two-letter word with accents does not pass on its byte
  // length.
  return code_point_count(shorter) >= 3 && longer.starts_with(shorter);
}

std::string joined_with(const std::vector<std::string>& pieces, std::string_view sep) {
  std::string out;
  for (const std::string& p : pieces) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

std::string bill_amount_text(const BillRecord& bill, const std::optional<std::string>& default_currency,
                             const decisions::UiLocale& locale) {
  // An amount that did not parse is shown as its text, such as "about 80".
  if (!bill.amount_cents) return bill.amount_text;
  // One style per currency on every money screen: the holdings' (decimals only when not whole).
  return money_amount_in_currency(*bill.amount_cents, bill.currency ? bill.currency : default_currency,
                                  locale);
}

std::string due_of(const BillRecord& bill, std::string_view today, const decisions::UiLocale& locale) {
  // A paid bill shows its payment day when the row text begins with a date. Otherwise it goes on
  // to the due wording below, where its section keeps it from reading as overdue.
  if (bill.status_word == "paid")
    if (const auto paid = leading_date(bill.row))
      return money_word("bill_paid", locale, {{"date", money_date_label(*paid, locale)}});
  const auto days = days_until(bill.due, today);
  // A due text that is no date, such as "soon", is shown as written.
  if (!days) return bill.due;
  const std::string date = money_date_label(bill.due, locale);
  // Only section 0 can be overdue or due today. With today at 10 March, a "later" bill due that
  // day reads as due today, while a "scheduled" one reads "due 10 Mar".
  if (bill_section(bill.status_word) != 0 || *days > 0)
    return money_word("bill_due", locale, {{"date", date}});
  if (*days < 0) return money_word("bill_overdue", locale, {{"date", date}});
  return money_word("bill_due_today", locale);
}

std::string status_of(const BillRecord& bill, const decisions::UiLocale& locale) {
  const StatusWord* word = status_word_entry(bill.status_word);
  // A status outside the table keeps the row's own wording, capitals included.
  const std::string base = word ? money_word(word->key, locale) : bill.status_text;
  const std::string detail(text::trim(bill.status_detail));
  if (detail.empty()) return base;
  // The detail is compared with the wording on screen in this locale, not with the word in
  // bills.md.
  const std::string lowered_base = text::to_lower(text::trim(base));
  // Without a status the detail stands alone, with no separator in front of it.
  if (lowered_base.empty()) return detail;
  const std::vector<std::string> pieces = status_detail_pieces(detail, lowered_base);
  if (pieces.empty()) return base;
  const std::string all = joined_with(pieces, ", ");
  // A detail that already says the status replaces it: "asked" with "asked again, soon" gives
  // "asked again, soon", not the word twice.
  if (contains_word_ignoring_case(all, lowered_base)) return all;
  return base + " · " + all;
}

// A bill bills.md calls approved while no OK of the person's is in place on its note: the
// round's word, said as the round's, with what else the row says.
std::string round_approved_status(const BillRecord& bill, const decisions::UiLocale& locale) {
  // Works on a copy with the status word removed, since status_of would otherwise look up
  // "approved" and ignore the replacement text.
  BillRecord without = bill;
  without.status_word.reset();
  without.status_text = money_word("bill_status_round_approved", locale);
  return status_of(without, locale);
}

// The note's first paragraph, unless its four checks are all listed.
std::optional<std::string> warning_of(const std::string& note) {
  const auto checks = decisions::front_matter_key_values(note, "checks");
  // A note with no list of checks gives no warning at all; only a list that lacks one of the four
  // does.
  if (!checks) return std::nullopt;
  std::vector<std::string> listed;
  for (std::string_view piece : decisions::split_on(*checks, ','))
    listed.push_back(text::to_lower(text::trim(piece)));
  constexpr std::array<std::string_view, 4> kChecks{"known-payee", "iban-matches", "amount-in-range",
                                                    "not-already-paid"};
  // Order, letter case, blanks and additional names in the list make no difference; each of the
  // four names must be there.
  if (std::ranges::all_of(kChecks,
                          [&](std::string_view c) { return std::ranges::find(listed, c) != listed.end(); }))
    return std::nullopt;
  const std::string body = decisions::markdown_body_after_front_matter(note);
  std::vector<std::string> paragraph;
  bool started = false;
  for (std::string_view line : decisions::split_text_lines(body)) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.empty()) {
      // Blank lines before the paragraph are skipped and the first one after it ends it.
      if (started) break;
      continue;
    }
    started = true;
    paragraph.emplace_back(trimmed);
  }
  std::string text = joined_with(paragraph, " ");
  // A paragraph that opens with bold text or a heading mark is not taken as a warning, and later
  // paragraphs are not tried.
  if (text.empty() || text.starts_with("**") || text.starts_with("#")) return std::nullopt;
  return text;
}

}  // namespace

std::vector<BillRecord> bill_records(std::string_view bills_text) {
  std::vector<BillRecord> out;
  for (const decisions::BillRow& row : decisions::parse_bills_rows(bills_text)) {
    BillRecord bill;
    bill.name = row.bill;
    bill.status_text = row.status_word;
    bill.status_detail = std::string(text::trim(row.status_detail));
    // Only the lookup uses lower case: "Paid" keeps its capital in status_text and gets the status
    // word "paid". A word outside the table leaves status_word empty.
    const std::string lowered = text::to_lower(bill.status_text);
    for (const StatusWord& w : kStatusWords)
      if (w.word == lowered) bill.status_word = std::string(w.word);
    const std::string_view cell = text::trim(row.amount_text);
    // The code closes the cell after its last blank, so a figure grouped with blanks
    // ("1 200.00 EUR") keeps its currency and reads as an amount.
    const auto blank = cell.rfind(' ');
    const std::string_view code =
        blank == std::string_view::npos ? std::string_view() : cell.substr(blank + 1);
    // The code must be exactly three capital letters. "12.50 EUR" has nine bytes with the blank at
    // 5, and 5 + 4 = 9, so EUR is split off; a cell without a blank is all amount.
    if (blank != std::string_view::npos && blank + 4 == cell.size() &&
        std::ranges::all_of(code, [](char c) { return c >= 'A' && c <= 'Z'; })) {
      bill.currency = std::string(code);
      bill.amount_text = std::string(text::trim(cell.substr(0, blank)));
    } else {
      bill.amount_text = std::string(cell);
    }
    // Parsed after the code has been cut off. It stays empty when the text is no amount, and
    // bill_amount_text then falls back to the text.
    bill.amount_cents = decisions::parse_money_amount_cents(bill.amount_text);
    bill.due = row.due;
    bill.from = row.from;
    bill.row = row.row;
    out.push_back(std::move(bill));
  }
  return out;
}

std::optional<std::string> leading_date(std::string_view text) {
  // A date takes ten bytes, and whatever follows them is ignored, so a row name like
  // "2024-05-03-grocery-17" still yields its day.
  if (text.size() < 10 || !read_day(text.substr(0, 10))) return std::nullopt;
  return std::string(text.substr(0, 10));
}

std::optional<std::int64_t> days_until(std::string_view date, std::string_view today) {
  const auto d = read_day(date);
  const auto t = read_day(today);
  if (!d || !t) return std::nullopt;
  return *d - *t;
}

int bill_section(const std::optional<std::string>& status_word) {
  const StatusWord* w = status_word_entry(status_word);
  // A word missing from the table lands in section 0, the same as no word.
  return w ? w->section : 0;
}

std::vector<std::string> status_detail_pieces(std::string_view detail, std::string_view status) {
  const std::vector<std::string> status_words = words_of(text::to_lower(status));
  std::vector<std::string> out;
  for (std::string_view raw : decisions::split_on(detail, ',')) {
    const std::string_view piece = text::trim(raw);
    // Doubled or trailing commas leave empty pieces, which are dropped.
    if (piece.empty()) continue;
    const std::vector<std::string> words = words_of(text::to_lower(piece));
    // A piece made only of punctuation has no words to compare and is kept.
    if (!words.empty()) {
      const std::string spoken = joined_with(words, " ");
      if (spoken == "don't pay" || spoken == "do not pay") continue;
      // Dropped as a repeat when each word matches the status word at the same place: "Sched."
      // repeats "scheduled", while "scheduled now" has one word more and stays.
      if (words.size() == status_words.size() &&
          std::ranges::equal(words, status_words,
                             [](const std::string& a, const std::string& b) { return word_matches(a, b); }))
        continue;
    }
    out.emplace_back(piece);
  }
  return out;
}

std::optional<std::string> bill_file_for(const BillRecord& bill, const BillNotes& notes) {
  // The map runs in stem order, so of several matching notes the lowest stem wins. A missing key
  // compares unequal to any text, even an empty due.
  for (const auto& [stem, text] : notes)
    if (decisions::front_matter_key_values(text, "payee") == bill.name &&
        decisions::front_matter_key_values(text, "due") == bill.due)
      return stem;
  return std::nullopt;
}

json bill_lines(const std::vector<BillRecord>& bills, const std::optional<std::string>& default_currency,
                std::string_view today, const decisions::UiLocale& locale, const BillNotes& notes,
                const BillNotes& oks, const std::set<std::string>& standing) {
  json lines = json::array();
  for (const BillRecord& bill : bills) {
    const auto file = bill_file_for(bill, notes);
    // The stem was just taken from this same map, so at() finds it.
    const auto warning = file ? warning_of(notes.at(*file)) : std::nullopt;
    // An OK is looked up only through the matched note, so a bill without a note cannot show one.
    const auto ok = file ? oks.find(*file) : oks.end();
    std::string status;
    // The OK's sentence comes before the row's status. Testing "approved" ahead of the general
    // case keeps the round's word from being shown as the person's.
    if (ok != oks.end())
      status = ok->second;
    else if (bill.status_word == "approved")
      status = round_approved_status(bill, locale);
    else
      status = status_of(bill, locale);
    // The order matters: file is certain to hold a stem only once an OK was found for it.
    const bool can_take_back = ok != oks.end() && standing.contains(*file);
    lines.push_back({{"name", bill.name},
                     {"from", bill.from},
                     {"amount", bill_amount_text(bill, default_currency, locale)},
                     {"due", due_of(bill, today, locale)},
                     {"status", std::move(status)},
                     {"take_back", can_take_back ? json(money_word("pay_take_back", locale)) : json(nullptr)},
                     {"file", codec::text_or_null<json>(file)},
                     {"warning", codec::text_or_null<json>(warning)}});
  }
  return lines;
}

void sort_bills(std::vector<BillRecord>& bills) {
  std::ranges::stable_sort(bills, [](const BillRecord& a, const BillRecord& b) {
    const auto da = read_day(a.due);
    const auto db = read_day(b.due);
    // Settles the mixed case first, so past this point both days are readable or neither is, and
    // reading db after testing da is sound.
    if (da.has_value() != db.has_value()) return da.has_value();
    if (da && *da != *db) return *da < *db;
    // Bills with the same day and name keep the order they came in, because the sort is stable.
    return a.name < b.name;
  });
}

decisions::BillOkState household_bill_ok(const std::filesystem::path& vault, std::string_view name,
                                         std::string_view text) {
  // With no record to look in, each stamp counts as spent, so a missing record cannot make an OK
  // look unused.
  const auto spent = [](const std::string& stamp) {
    const auto record = utils::spent_person_oks();
    return !record || record->contains(stamp);
  };
  // The path is tidied as text, so "vault/./" and "vault/" do not differ by the extra dot; links
  // on disk are not resolved.
  return decisions::bill_ok_state(vault.lexically_normal().string(), name, text,
                                  &client::person_stamp_matches, spent,
                                  static_cast<std::int64_t>(timefmt::now().seconds));
}

std::optional<std::string> bill_ok_words(std::string_view text, decisions::BillOkState state,
                                         const decisions::UiLocale& locale) {
  if (!decisions::bill_ok_in_place(state)) return std::nullopt;
  // A missing field becomes empty text and leaves a gap in the sentence instead of dropping it.
  const auto field = [&](std::string_view key) { return decisions::bill_file_field(text, key).value_or(""); };
  // The currency is added only when the amount does not carry one: "295.00" with "EUR" becomes
  // "295.00 EUR", and "295.00 EUR" stays as it is.
  std::string amount = field("approved_amount");
  if (const std::string currency = field("approved_currency");
      !currency.empty() && !decisions::split_amount_currency(amount).second)
    amount += " " + currency;
  std::string date = field("approved_at");
  // The day shown is the one in local time, which near midnight can differ from the day written in
  // the stamp. A text that does not parse is shown as written.
  if (auto at = timefmt::parse_rfc3339(date))
    if (auto local = timefmt::local_date(at->instant()))
      date =
          money_date_label(fmt::format("{:04}-{:02}-{:02}", local->year, local->month, local->day), locale);
  return money_word(state == decisions::BillOkState::spent ? "pay_ok_spent" : "pay_ok_standing", locale,
                    {{"amount", amount}, {"payee", field("approved_payee")}, {"date", date}});
}

// Notes that do not say approved are passed over before the stamp check runs.
BillNotes household_bill_oks(const std::filesystem::path& vault, const BillNotes& notes,
                             const decisions::UiLocale& locale, std::set<std::string>* standing) {
  BillNotes out;
  for (const auto& [stem, text] : notes)
    if (decisions::bill_file_says_approved(text)) {
      const auto state = household_bill_ok(vault, stem, text);
      if (auto words = bill_ok_words(text, state, locale)) {
        out[stem] = std::move(*words);
        // Stems are only added, so whatever the caller's set held before remains. A spent OK gets
        // its words in the result but no entry here.
        if (standing && state == decisions::BillOkState::standing) standing->insert(stem);
      }
    }
  return out;
}

Result<json> money_bill(std::string_view name, const std::optional<std::string>& page_locale) {
  // The name becomes part of a file path, so separators, any ".." and blank names are refused
  // before a file is read. A name like "a..b" is refused too.
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
      name.find("..") != std::string_view::npos || text::trim(name).empty())
    return fail(ErrorKind::invalid_input,
                "money_bill: " + codec::debug_quoted(name) + " is not a bill note's name");
  const auto note =
      read_money_file(money_file_path(decisions::BooksEntry::Bills) / (std::string(name) + ".md"));
  if (!note) return fail(ErrorKind::not_found, "money_bill: no bills/" + std::string(name) + ".md");
  const decisions::UiLocale locale = resolve_ui_locale(page_locale);
  // Only the household's own bills carry an OK the night reads.
  const std::filesystem::path vault = current_vault_dir();
  // The selected set is the household's when its bills path equals the one built for this vault
  // with no set named. For any other set the OK is neither checked nor shown, and no card is
  // offered.
  const bool household = money_file_path(decisions::BooksEntry::Bills) ==
                         decisions::money_books_entry_path(vault, std::nullopt, decisions::BooksEntry::Bills);
  const auto state = household ? household_bill_ok(vault, name, *note) : decisions::BillOkState::none;
  const auto standing = household ? bill_ok_words(*note, state, locale) : std::nullopt;
  // A spent OK also has words, so the state is tested as well before the control is offered.
  const bool can_take_back = standing && state == decisions::BillOkState::standing;
  // With no OK of the person's in place, the page offers the pay control of the card that asks to
  // pay this bill, so a card answered in words (and gone from the inbox) still leads to the OK.
  std::optional<std::string> pay_card;
  if (household && !decisions::bill_ok_in_place(state) && !gui_vault_has_demo_household(vault))
    pay_card = card_files::payment_card_about(vault, vault_questions_dir(vault), name);
  // A missing payee gives an empty string, whereas the optional texts give null.
  return json{{"caption", money_word("bill_caption", locale)},
              {"payee", decisions::front_matter_key_values(*note, "payee").value_or("")},
              {"standing", codec::text_or_null<json>(standing)},
              {"take_back", can_take_back ? json(money_word("pay_take_back", locale)) : json(nullptr)},
              {"pay_card", codec::text_or_null<json>(pay_card)},
              {"body", decisions::markdown_body_after_front_matter(*note)}};
}

}  // namespace tavrin::desktop::money
