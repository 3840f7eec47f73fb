/*
 * Decides whether tonight's bills round looks or acts, and writes the instructions for it. The
 * inputs are the text of bills.md, the small JSON state file and the bill files in the vault.
 * decide_bills_check turns the two state dates, the due dates and the interval into a first
 * decision; approved_bill_upgrades then raises a look to an act when person_approved_bills found
 * something payable. The functions share no state: the caller carries results from one to the next
 * and passes the dates to be stored to write_bills_check_file. Spent OKs are looked up here but
 * not recorded here.
 */
#include "services/bills_cadence.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "client/person_stamp.h"
#include "codec/json_read.h"
#include "decisions/money_round/bill_ok_state.h"
#include "decisions/money_round/bills.h"
#include "decisions/money_round/books_folders.h"
#include "decisions/money_round/money_text.h"
#include "text/case.h"
#include "text/frontmatter_split.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "time/civil.h"
#include "time/strptime.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/files/paths.h"
#include "utils/spent_person_oks.h"

namespace tavrin::services {
namespace {

constexpr std::string_view kLog = "tavrin::services::bills_cadence";

// A date of the state file: a string "YYYY-MM-DD" naming a real calendar day.
struct BillsCheckDate {
  timefmt::Date date;
};

// The state file as the strict record reader takes it: an object or an array of the two.
struct BillsCheckWire {
  // Null and a missing key both end as an unset optional, so the rest of the code knows one kind
  // of "no date".
  std::optional<BillsCheckDate> last_look;
  std::optional<BillsCheckDate> last_act;
};

// The order of the two fields matters: in the array form a value is known by its position alone,
// so swapping these lines would swap the dates of `["2025-03-08","2025-03-07"]`.
template <class V>
void describe(V& v, BillsCheckWire& r) {
  using codec::field;
  v.record("BillsCheckState");
  v(field("last_look", r.last_look).or_default());
  v(field("last_act", r.last_act).or_default());
}

}  // namespace
}  // namespace tavrin::services

namespace tavrin::codec {

// Null is no date and is handled by the optional around it.
template <>
struct JsonCodec<services::BillsCheckDate> {
  static Result<services::BillsCheckDate> from_json(const nlohmann::json& value) {
    // This has to come before get_ref, which throws when the JSON value is not a string. A number
    // such as 20250307 is refused here with a readable error.
    if (!value.is_string()) return fail(invalid_type_text(scalar_of(value), "a date \"YYYY-MM-DD\""));
    const std::string& text = value.get_ref<const std::string&>();
    // The date parser takes one-digit months and days; the file holds the full form only.
    const bool full_form =
        text.size() == 10 && text[4] == '-' && text[7] == '-' &&
        std::all_of(text.begin(), text.end(), [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
    // The length is tested first, which keeps text[4] and text[7] in range for short input.
    // "2025-3-8" fails on its 8 characters; "2025-03-8 " has ten but fails on the space.
    if (!full_form) return fail(fmt::format("expected a date \"YYYY-MM-DD\", got \"{}\"", text));
    // The shape alone does not make a date: "2025-02-30" gets this far and is refused by the
    // parser.
    auto date = timefmt::parse_date(text, "%Y-%m-%d");
    if (!date) return std::unexpected(std::move(date.error()));
    return services::BillsCheckDate{*date};
  }
  static void to_json(JsonSink& out, const services::BillsCheckDate& value) {
    out.string(services::bills_date_text(value.date));
  }
};

}  // namespace tavrin::codec

namespace tavrin::services {

namespace fs = std::filesystem;

namespace {

// Bill files are a few lines; anything larger is not one the app wrote.
constexpr std::size_t kBillFileReadLimit = std::size_t{1} << 20;
// The state file holds two dates; anything larger is not one the app wrote.
constexpr std::size_t kBillsCheckReadLimit = std::size_t{64} << 10;

// Drops the parser's error, so a caller can try one pattern after another and treat text that fits
// none as no date.
std::optional<timefmt::Date> read_date(std::string_view text, std::string_view pattern) {
  auto d = timefmt::parse_date(text, pattern);
  if (!d) return std::nullopt;
  return *d;
}

// Reads an optional sign followed by digits and nothing else. The digits are checked on a copy
// without the sign, while `s` keeps a minus for the conversion: "-3" gives -3, and "+-3" is
// refused because a '-' is left among the digits.
std::optional<std::int64_t> signed_whole(std::string_view s) {
  std::string_view digits = s;
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // std::from_chars takes a leading '-' but not a '+', so the plus has to go first.
  if (s.starts_with('+')) s.remove_prefix(1);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Digits alone can still be too large: 99999999999999999999 does not fit 64 bits, from_chars
  // reports it, and the caller gets no number.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Goes through day numbers so that month and year ends carry over: 2025-01-01 plus 60 days is
// 2025-03-02. A negative count goes back.
timefmt::Date plus_days(timefmt::Date d, std::int64_t days) {
  return timefmt::civil_from_days(timefmt::days_since_epoch(d) + days);
}

}  // namespace

// The zero padding is part of the state file's format: the strict reader refuses a month or day of
// one digit.
std::string bills_date_text(timefmt::Date d) {
  return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

// Gives the number as written, without bounding it; decide_bills_check does that, so a caller must
// not take the result for a usable interval.
std::int64_t read_check_every_days(std::string_view bills_text) {
  auto span = text::find_frontmatter(bills_text, text::kHandEditedFrontmatter);
  if (!span) return kDefaultCheckEveryDays;
  const auto frontmatter =
      bills_text.substr(span->frontmatter_begin, span->frontmatter_end - span->frontmatter_begin);
  for (std::string_view line : decisions::split_text_lines(frontmatter)) {
    constexpr std::string_view kKey = "check_every_days:";
    // The key has to start the line. An indented `check_every_days:` may belong to a nested value
    // and is passed over.
    if (!line.starts_with(kKey)) continue;
    // White space is trimmed before the quotes are stripped, not after: `"+9"` gives 9, while `"
    // 9"` keeps its inner space, is no number and falls back to 14.
    std::string_view value = text::trim(line.substr(kKey.size()));
    while (value.starts_with('"')) value.remove_prefix(1);
    while (value.ends_with('"')) value.remove_suffix(1);
    // The first line with the key settles the result, even when its value is no number; a later
    // line with the same key is not tried.
    return signed_whole(value).value_or(kDefaultCheckEveryDays);
  }
  return kDefaultCheckEveryDays;
}

fs::path bills_check_state_path(const fs::path& vault) {
  return utils::vault_brand_dot_dir(vault) / "bills-check.json";
}

Result<BillsCheckState> read_bills_check_state(std::string_view json_text) {
  auto wire = codec::from_json_text<BillsCheckWire>(json_text);
  if (!wire) return std::unexpected(std::move(wire.error()));
  BillsCheckState state;
  if (wire->last_look) state.last_look = wire->last_look->date;
  if (wire->last_act) state.last_act = wire->last_act->date;
  return state;
}

// Swallows each failure on purpose: without a readable state the night is treated like the first
// one, which decide_bills_check answers with a look and so without a bank sign-in.
BillsCheckState read_bills_check_file(const fs::path& vault) {
  // Worked out from the path text alone, because the reader below wants the vault and a path
  // relative to it as separate arguments.
  const fs::path relative = bills_check_state_path(vault).lexically_relative(vault);
  auto text = utils::file_io::read_text_beneath(vault, relative, kBillsCheckReadLimit);
  // The bytes are checked as UTF-8 before parsing, so a stray byte discards the whole file, even
  // when it sits under a key that would be skipped.
  if (!text || !text::is_valid_utf8(*text)) return {};
  return read_bills_check_state(*text).value_or(BillsCheckState{});
}

std::string bills_check_state_text(const BillsCheckState& state) {
  // The ordered type keeps keys as inserted. Plain nlohmann::json sorts them, which would put
  // `last_act` first.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (state.last_look) out["last_look"] = bills_date_text(*state.last_look);
  if (state.last_act) out["last_act"] = bills_date_text(*state.last_act);
  return out.empty() ? "{}" : out.dump(2);
}

// Replaces the whole content: a date left unset in `state` disappears from the file, so a caller
// updating one date must pass the other along.
Result<void> write_bills_check_file(const fs::path& vault, const BillsCheckState& state) {
  const fs::path target = bills_check_state_path(vault);
  return utils::atomic_write_file_blocking(target, bills_check_state_text(state));
}

// Dates come out in table order with duplicates kept, which does no harm because
// decide_bills_check tests them one by one.
std::vector<timefmt::Date> open_bill_due_dates(std::string_view bills_text) {
  std::vector<timefmt::Date> out;
  for (const auto& table : decisions::markdown_tables(bills_text)) {
    if (!decisions::find_name_ignoring_case(table.header, "due") ||
        !decisions::find_name_ignoring_case(table.header, "status"))
      continue;
    for (const auto& row : table.rows) {
      const std::string status_cell = decisions::cell_by_header(table.header, row, "status");
      // A status cell may carry a note after a colon: "Found: from the mailbox" counts as "found".
      // Without a colon, find gives npos and substr takes the whole cell. The cell is kept in a
      // named string because the view points into it.
      const std::string status =
          text::to_lower(text::trim(std::string_view(status_cell).substr(0, status_cell.find(':'))));
      // Anything outside this list, such as "paid" or an unknown word, counts as closed and opens
      // no window.
      if (status != "approved" && status != "found" && status != "asked" && status != "later" &&
          status != "failed")
        continue;
      const std::string due_cell = decisions::cell_by_header(table.header, row, "due");
      const std::string_view due = text::trim(due_cell);
      // The two patterns are tried in turn: "10.03.2025" fails the first and gives 10 March by the
      // second. Text such as "soon" fits neither, and the row is left out without an error.
      if (auto d = read_date(due, "%Y-%m-%d"))
        out.push_back(*d);
      else if (auto e = read_date(due, "%d.%m.%Y"))
        out.push_back(*e);
    }
  }
  return out;
}

// The order of the checks is the rule: first whether a round already started today, then the
// first-night case, then the interval, then the due dates.
std::optional<BillsCheck> decide_bills_check(timefmt::Date today, const BillsCheckState& state,
                                             const std::vector<timefmt::Date>& due_dates,
                                             std::int64_t every_days) {
  if (state.last_look == today) return std::nullopt;
  // Without an earlier act there is no day to count from, so the answer is a look, even with bills
  // already due.
  if (!state.last_act) return BillsCheck::Look;
  const timefmt::Date last_act = *state.last_act;
  if (today == last_act) return std::nullopt;
  // Bounds a value typed by hand: 0 and -5 become 1, which acts daily, and 90 becomes 60.
  const std::int64_t interval = std::clamp<std::int64_t>(every_days, 1, 60);
  if (today >= plus_days(last_act, interval)) return BillsCheck::Act;
  for (const timefmt::Date& due : due_dates) {
    const timefmt::Date window = plus_days(due, -3);
    // The second condition makes one act enough for a bill. Due 03-10, the window opens 03-07:
    // with the last act on 03-05 the night of 03-07 acts, but once last_act is 03-07 the bill no
    // longer triggers. An overdue bill goes the same way.
    if (today >= window && last_act < window) return BillsCheck::Act;
  }
  return BillsCheck::Look;
}

// Sorts each bill file marked approved into one of four results: payable, spent, expired or
// unstamped. Then it adds the approved table rows that outnumber those files.
PersonApprovedBills person_approved_bills(const fs::path& vault, std::string_view bills_text,
                                          std::int64_t now) {
  PersonApprovedBills out;
  std::vector<fs::path> files;
  // With the error code a missing or unreadable folder ends the loop instead of throwing; that is
  // also why the loop calls increment(ec) and not ++.
  std::error_code ec;
  for (fs::directory_iterator
           it(decisions::money_books_entry_path(vault, std::nullopt, decisions::BooksEntry::Bills), ec),
       end;
       !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".md") files.push_back(it->path());
  // Directory order is unspecified; sorting keeps the list, and the text made from it, the same
  // from run to run.
  std::sort(files.begin(), files.end());

  // The vault path is part of what a stamp covers, so its spelling matters. The normal form makes
  // "/a/./v" and "/a/v" the same text.
  const std::string vault_text = vault.lexically_normal().string();
  std::size_t approved_files = 0;
  // Read once, and only when some OK holds.
  std::optional<Result<std::set<std::string>>> spent;
  const auto is_spent = [&spent](const std::string& stamp) {
    if (!spent) {
      spent = utils::spent_person_oks();
      if (!*spent)
        TV_WARN(kLog, "Bills check: the record of spent OKs cannot be read, so no bill is paid: {}",
                (*spent).error().to_string());
    }
    // Fails closed: with an unreadable record each stamp counts as spent, so nothing reaches
    // `payable`.
    return !*spent || (*spent)->contains(stamp);
  };
  for (const fs::path& file : files) {
    const fs::path relative = file.lexically_relative(vault);
    auto text = utils::file_io::read_text_beneath(vault, relative, kBillFileReadLimit);
    // A file skipped here is not counted in approved_files either, so its approved row in bills.md
    // still shows up in the surplus below.
    if (!text || !text::is_valid_utf8(*text) || !decisions::bill_file_says_approved(*text)) continue;
    ++approved_files;
    // The file's stem is the bill name the stamp is checked against, so renaming a stamped file
    // breaks its OK.
    const auto state = decisions::bill_ok_state(vault_text, file.stem().string(), *text,
                                                &client::person_stamp_matches, is_spent, now);
    if (state == decisions::BillOkState::spent) {
      ++out.spent;
    } else if (state == decisions::BillOkState::expired) {
      ++out.expired;
    } else if (state == decisions::BillOkState::standing) {
      // Takes the `approved_` copies, not the plain fields, and from the same text that was just
      // checked. Reading the file again here could hand on values that were never verified.
      const auto approved = [&](std::string_view key) {
        return decisions::bill_file_field(*text, "approved_" + std::string(key)).value_or("");
      };
      out.payable.push_back({.file = relative.generic_string(),
                             .amount = approved("amount"),
                             .iban = approved("iban"),
                             .reference = approved("reference"),
                             .due = approved("due"),
                             .currency = approved("currency"),
                             .payee = approved("payee"),
                             .stamp = approved("stamp")});
    } else {
      ++out.unstamped;
    }
  }
  const auto rows = decisions::parse_bills_rows(bills_text);
  const auto approved_rows =
      static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const auto& row) {
        return row.status == decisions::BillStatus::Approved;
      }));
  // The comparison protects an unsigned subtraction that would otherwise wrap around. Three
  // approved rows and two approved files add 1; one row and two files add nothing.
  if (approved_rows > approved_files) out.unstamped += approved_rows - approved_files;
  return out;
}

std::optional<BillsCheck> approved_bill_upgrades(std::optional<BillsCheck> decision,
                                                 const PersonApprovedBills& bills) {
  // No decision stays no decision: a payable bill does not start a second round on a night that
  // already had one.
  if (decision != BillsCheck::Look || bills.payable.empty()) return decision;
  return BillsCheck::Act;
}

std::string bills_look_text(timefmt::Date today) {
  return fmt::format(
      "## Tonight is a bills LOOK ({})\n\nThe daemon started this round for the bills check (bills plan "
      "§2.6). Look "
      "only at what needs no bank sign-in: mail, the digital mailboxes' notifications, and the due dates "
      "already in "
      "`Notes/money/bills.md`. Update `bills.md` and `bills/` with anything new. **Do not raise a sign-in "
      "card and do "
      "not open a bank** tonight; the next act check does that. If nothing is new, end the run without a "
      "card.",
      bills_date_text(today));
}

namespace {

// `value` as Markdown code: fenced by more backticks than it holds in a row, so the agent reads
// the value whole.
std::string code_span(std::string_view value) {
  // A run of backticks inside the value would close a fence of the same length, so the longest run
  // is measured: "SE`1" has a run of one and gets a fence of two.
  std::size_t longest = 0;
  for (std::size_t run = 0; char c : value) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(longest + 1, '`');
  // A backtick at either edge would merge with the fence. The space keeps them apart, and Markdown
  // drops one space on each side when showing the code.
  const bool pad = value.starts_with('`') || value.ends_with('`');
  return fence + (pad ? " " : "") + std::string(value) + (pad ? " " : "") + fence;
}

}  // namespace

// Prints `every_days` as given, without the bounds decide_bills_check applies, so a setting of 0
// reads "every 0 days".
std::string bills_act_text(timefmt::Date today, std::int64_t every_days,
                           const std::vector<PayableBill>& payable) {
  std::string text = fmt::format(
      "## Tonight is a bills ACT check ({})\n\nThe daemon started this round for the bills check (bills plan "
      "§2.6, "
      "every {} days or sooner when a bill is due). Start with **one sign-in card and nothing else** for the "
      "bank "
      "that holds the e-invoices, then run the bills pass as the skill says (*Bills: seen before they are "
      "due*), and "
      "pay every bill whose OK still holds, as *Paying a bill* says: one sign-in for all of them, each "
      "checked "
      "against the bank's own summary before it is sent.",
      bills_date_text(today), every_days);
  // An empty list needs its own wording: the opening has already told the agent to pay bills whose
  // OK holds, so this text must say outright that there are none.
  if (payable.empty()) {
    text +=
        "\n\n**No bill carries the person's OK from the app tonight, so pay nothing.** A bill marked "
        "`approved` in "
        "`bills.md` or in its file has no OK from the person: do not pay it; raise a new payment card for "
        "it.";
    return text;
  }
  text +=
      "\n\nThe bills the person approved in the app, the only ones that may be paid tonight, each with "
      "the only values it may be paid with:\n";
  // Each value passes through code_span because it comes from a bill file, where backticks or
  // other Markdown could change how the line reads.
  for (const PayableBill& bill : payable)
    text += fmt::format("\n- {}: payee {}, amount {}, currency {}, IBAN {}, reference {}, due {}",
                        code_span(bill.file), code_span(bill.payee), code_span(bill.amount),
                        code_span(bill.currency), code_span(bill.iban), code_span(bill.reference),
                        code_span(bill.due));
  text +=
      "\n\nPay each of them with exactly these values: when the bill file or the bank's summary shows "
      "another payee, amount, currency, account, reference or due date, do not pay it; raise a new payment "
      "card for it."
      "\n\nAny other bill marked `approved`, in `bills.md` or in its file, has no OK from the person: do not "
      "pay it; "
      "raise a new payment card for it.";
  return text;
}

}  // namespace tavrin::services
