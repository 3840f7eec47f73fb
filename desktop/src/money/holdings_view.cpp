/*
 * Turns the texts gathered in HomeInputs into one JSON object for the screen. holdings_view takes
 * the newest snapshot, settles its read date, its currency and the snapshot to compare with, and
 * hands these to one builder for each section. Amounts stay whole cents until they are formatted,
 * and an amount that does not parse is shown as it was written. accounts_of also hands back the
 * grand total, so it has to run before the texts that show it.
 */
#include "money/holdings_view.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "decisions/i18n/plural_text.h"
#include "decisions/money_round/bills.h"
#include "decisions/money_round/holdings_rows.h"
#include "decisions/money_round/money_dates.h"
#include "decisions/money_round/money_text.h"
#include "decisions/question_cards/question_cards.h"
#include "money/money_files.h"
#include "money/money_home.h"
#include "money/money_word.h"
#include "text/case.h"
#include "text/trim.h"

namespace tavrin::desktop::money {
namespace {

using decisions::Holding;
using nlohmann::json;
using Totals = std::vector<std::pair<std::string, std::int64_t>>;

// The read date of a record: the first ten bytes of its read_at when they are a date.
std::optional<std::string> read_date(std::string_view read_at) {
  // "2025-03-31T09:00" gives "2025-03-31"; "soon" is too short and gives none.
  if (read_at.size() < 10) return std::nullopt;
  const std::string_view head = read_at.substr(0, 10);
  if (!decisions::is_due_date(head)) return std::nullopt;
  return std::string(head);
}

// Empty parts are left out with their glue, so a missing field leaves no doubled or trailing
// separator.
std::string join_non_empty(const std::vector<std::string>& parts, std::string_view glue) {
  std::string out;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out += glue;
    out += part;
  }
  return out;
}

// Null means the account is not in the totals, which differs from a total of 0. The pointer goes
// into `totals` and holds only while that vector is unchanged.
const std::int64_t* found(const Totals& totals, std::string_view account) {
  const auto it = std::ranges::find(totals, account, &Totals::value_type::first);
  return it == totals.end() ? nullptr : &it->second;
}

std::string short_label(std::string_view date, const decisions::UiLocale& locale) {
  return decisions::short_date_label(date, locale.language);
}

json accounts_of(const std::vector<Holding>& records, const std::optional<Totals>& previous,
                 const std::optional<std::string>& previous_date, const std::string& snapshot,
                 const std::optional<std::string>& currency, const decisions::UiLocale& locale,
                 std::int64_t& total) {
  const std::vector<decisions::PutInRow> put_in = decisions::read_put_in_rows(snapshot);
  // Starts with its own space, so it can be added straight after the amount, and is empty without
  // an earlier snapshot.
  const std::string since =
      previous_date
          ? " " + money_word("holdings_since", locale, {{"date", money_date_label(*previous_date, locale)}})
          : std::string();
  const auto amount = [&](std::int64_t cents) { return money_amount_in_currency(cents, currency, locale); };
  const auto change = [&](std::int64_t cents) { return money_change_in_currency(cents, currency, locale); };
  json accounts = json::array();
  total = 0;
  for (const auto& [account, sum] : decisions::holding_totals_by_account(records)) {
    // Summed from the account totals, not from the funds listed below, so cash and other holdings
    // without an ISIN count too.
    total += sum;
    json change_text = nullptr;
    // The change stays null without an earlier snapshot or when that one lacks the account: a new
    // account has nothing to be compared with.
    if (const std::int64_t* before = previous ? found(*previous, account) : nullptr) {
      const std::int64_t moved = sum - *before;
      const auto put = std::ranges::find(put_in, account, &decisions::PutInRow::account);
      std::string text = change(moved) + since;
      // What was put in is taken off the change and the rest is the change in value: 60000 cents
      // moved with 20000 put in leaves 40000, so the two parts add up to the change. A row of 0
      // still shows the split; no row leaves it out.
      if (put != put_in.end())
        text += " (" +
                money_word("holdings_split", locale,
                           {{"put_in", change(put->cents)}, {"in_value", change(moved - put->cents)}}) +
                ")";
      change_text = std::move(text);
    }
    json funds = json::array();
    for (const Holding& h : records) {
      // Only a holding with an ISIN is listed as a fund and gets research questions.
      if (h.account != account || h.isin.empty()) continue;
      funds.push_back(
          {{"name", h.holding},
           {"value", h.value_cents ? amount(*h.value_cents) : h.value},
           {"verbs", json::array({research_row(locale, "inside", &h), research_row(locale, "cost", &h)})}});
    }
    accounts.push_back({{"account", account},
                        {"value", amount(sum)},
                        {"change", std::move(change_text)},
                        {"funds", std::move(funds)}});
  }
  return accounts;
}

json across_of(const std::vector<Holding>& records, const decisions::UiLocale& locale) {
  // Records are counted over the whole snapshot, not per account, so one ISIN held in two accounts
  // counts as two. The overlap question needs two to compare; the others make sense from one.
  const auto funds = std::ranges::count_if(records, [](const Holding& h) { return !h.isin.empty(); });
  json rows = json::array();
  if (funds >= 2) rows.push_back(research_row(locale, "overlap", nullptr));
  if (funds >= 1) {
    rows.push_back(research_row(locale, "top_companies", nullptr));
    rows.push_back(research_row(locale, "where", nullptr));
  }
  return rows;
}

json loans_of(std::string_view debts, const std::optional<std::string>& currency,
              const decisions::UiLocale& locale) {
  json loans = json::array();
  for (const decisions::DebtRow& d : decisions::read_debt_rows(debts)) {
    // A row without a loan name is dropped, as the name is what the entry and its question are
    // keyed by.
    if (d.loan.empty()) continue;
    const auto cents = decisions::parse_money_amount_cents(d.balance);
    // A date is put into the "next reset" words; other text such as "when the bank says" stands as
    // written, and an empty field stays empty and is left out of the detail.
    std::string reset;
    if (decisions::is_due_date(d.next_reset))
      reset = money_word("holdings_next_reset", locale, {{"date", short_label(d.next_reset, locale)}});
    else
      reset = d.next_reset;
    const auto read = read_date(d.read_at);
    // The inner join ties reference and margin together: "3.1%", "STIBOR" and "1.2%" give "3.1% ·
    // STIBOR + 1.2%", and without a margin the plus goes too.
    const std::string terms = join_non_empty({d.rate, join_non_empty({d.reference, d.margin}, " + ")}, " · ");
    json verb = nullptr;
    // Text that is no date is enough for the question; only an empty field leaves the verb null.
    if (!d.next_reset.empty()) {
      // The loan stands in for the record: its name as both account and holding.
      Holding loan;
      loan.account = loan.holding = d.loan;
      verb = research_row(locale, "reset", &loan);
    }
    loans.push_back({{"loan", d.loan},
                     {"balance", cents ? money_amount_in_currency(*cents, currency, locale) : d.balance},
                     {"detail", join_non_empty({terms, reset,
                                                read ? money_word("holdings_read", locale,
                                                                  {{"date", money_date_label(*read, locale)}})
                                                     : std::string()},
                                               " · ")},
                     {"verb", std::move(verb)}});
  }
  return loans;
}

// Four digits, or a plus and three digits. The size is checked first, so front() has a character
// to read. "+123" passes too, but '+' sorts below the digits, so a plain year wins over it in
// costs_of.
bool is_cost_year(std::string_view stem) {
  if (stem.size() != 4) return false;
  const std::string_view digits = stem.front() == '+' ? stem.substr(1) : stem;
  return std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
}

// The newest year is chosen by name alone, before its text is looked up. If that text is missing
// or has no named holding the result is null; an older year is not used instead. The names have
// equal length, so comparing them as text puts the years in order.
json costs_of(const HomeInputs& in, const std::optional<std::string>& currency) {
  const decisions::UiLocale& locale = in.locale;
  std::optional<std::string> year;
  for (const std::string& stem : in.cost_stems)
    if (is_cost_year(stem) && (!year || stem > *year)) year = stem;
  if (!year) return nullptr;
  const auto text = in.cost_notes.find(*year);
  std::int64_t statement = 0, estimate = 0;
  json lines = json::array();
  for (const decisions::CostRow& c :
       decisions::read_cost_rows(text == in.cost_notes.end() ? std::string_view() : text->second)) {
    if (c.holding.empty()) continue;
    // Each kind other than Statement counts as an estimate. Fees that did not parse add 0 to the
    // sum, while their line is still listed with the text as written.
    const bool stated = c.kind == decisions::CostKind::Statement;
    (stated ? statement : estimate) += c.fees.value_or(0);
    lines.push_back({{"holding", c.holding},
                     {"fees", c.fees ? money_amount_in_currency(*c.fees, currency, locale) : c.fees_text},
                     {"estimate", !stated}});
  }
  if (lines.empty()) return nullptr;
  const auto sum_text = [&](std::string_view key, std::int64_t cents) -> json {
    // A sum of 0 gives null rather than a sentence about a zero amount; the lines are still shown.
    if (cents == 0) return nullptr;
    return money_word(key, locale, {{"amount", money_amount_in_currency(cents, currency, locale)}});
  };
  return {{"title", money_word("holdings_costs_title", locale, {{"year", *year}})},
          {"statement", sum_text("holdings_costs_statement", statement)},
          {"estimate", sum_text("holdings_costs_estimate", estimate)},
          {"lines", std::move(lines)}};
}

// The four ASCII punctuation ranges, written out so that the result does not depend on the C
// locale. The bytes of UTF-8 letters fall outside them.
bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// The template's words between its two placeholders, so a "from" text that already says them
// ("from June 2051") is not given them twice.
std::string connecting_words(std::string_view tpl) {
  const auto pays = tpl.find("{pays}");
  const auto from = tpl.find("{from}");
  if (pays == std::string_view::npos || from == std::string_view::npos) return {};
  // Both placeholders are six bytes long, hence the 6. A translation may put either one first, and
  // the length checks keep the unsigned subtraction from wrapping when they stand side by side.
  std::string_view between = pays < from ? tpl.substr(pays + 6, from > pays + 6 ? from - pays - 6 : 0)
                                         : tpl.substr(from + 6, pays > from + 6 ? pays - from - 6 : 0);
  // Trimming can bare punctuation and removing punctuation can bare a space, so both repeat until
  // nothing changes: " - a month from: " becomes "- a month from:", then " a month from", then "a
  // month from". Each pass only shortens the view, so the loop ends.
  for (;;) {
    const std::string_view before = between;
    between = text::trim(between);
    while (!between.empty() && is_ascii_punctuation(between.front())) between.remove_prefix(1);
    while (!between.empty() && is_ascii_punctuation(between.back())) between.remove_suffix(1);
    if (between == before) break;
  }
  return text::to_lower(between);
}

json pensions_of(const std::string& snapshot, const std::optional<std::string>& currency,
                 const decisions::UiLocale& locale) {
  // Fetched without values, so the placeholders are still there for connecting_words to find and
  // for each row to fill.
  const std::string tpl = money_word("holdings_pension_line", locale);
  const std::string joining = connecting_words(tpl);
  json pensions = json::array();
  for (const decisions::PensionRow& p : decisions::read_pension_rows(snapshot)) {
    const auto pays_cents = decisions::parse_money_amount_cents(p.pays);
    const std::string pays(
        text::trim(pays_cents ? money_amount_in_currency(*pays_cents, currency, locale) : p.pays));
    const std::string from(
        text::trim(decisions::is_due_date(p.from) ? short_label(p.from, locale) : std::string(p.from)));
    // Three forms: "€300" without a start; "€90 · a month from June 2051" when the start already
    // holds the joining words; else the filled template, as in "€1,200 a month from 1 Jun 2051".
    std::string first;
    if (from.empty())
      first = pays;
    else if (!joining.empty() && contains_word_ignoring_case(from, joining))
      first = pays + " · " + from;
    else
      first = decisions::fill_placeholders(tpl, {{"pays", pays}, {"from", from}});
    const auto read = read_date(p.read_at);
    // Unlike for a loan, a read_at that is no date is shown as it stands.
    const std::string read_text =
        read ? money_word("holdings_read", locale, {{"date", money_date_label(*read, locale)}}) : p.read_at;
    pensions.push_back(
        {{"name", p.pension},
         {"line", join_non_empty({first, join_non_empty({p.source, read_text}, ", ")}, " · ")}});
  }
  return pensions;
}

json research_answers(const HomeInputs& in) {
  const decisions::UiLocale& locale = in.locale;
  // Newest name first, as the folder's names sort ("a.md" before "a-b.md").
  std::vector<const std::pair<const std::string, std::string>*> notes;
  // Pointers into in.research_notes, so sorting moves no note texts; they are used only within
  // this call.
  for (const auto& note : in.research_notes) notes.push_back(&note);
  // The ending matters because '.' sorts after '-': "a.md" is above "a-b.md", while the bare "a"
  // would be below "a-b" and come out second.
  std::ranges::sort(notes, std::greater<>(), [](const auto* n) { return n->first + ".md"; });
  json answers = json::array();
  for (const auto* note : notes) {
    const std::string& text = note->second;
    const std::string data = decisions::front_matter_key_values(text, "data").value_or("");
    const std::string date = decisions::front_matter_key_values(text, "data_date").value_or("");
    answers.push_back(
        {{"asked", decisions::front_matter_key_values(text, "asked").value_or("")},
         {"body", decisions::markdown_body_after_front_matter(text)},
         {"source", money_word("research_source", locale,
                               {{"data", data},
                                {"date", decisions::is_due_date(date) ? short_label(date, locale) : date}})},
         {"disclaimer", money_word("research_disclaimer", locale)}});
  }
  return answers;
}

}  // namespace

std::string money_amount_in_currency(std::int64_t cents, const std::optional<std::string>& currency,
                                     const decisions::UiLocale& locale) {
  if (!currency || *currency == "EUR") return decisions::format_money_amount(cents, locale.language);
  // The no-break space keeps the figure and its currency code on one line.
  return decisions::format_cents_grouped(cents, locale.language, false) + "\u00a0" + *currency;
}

std::string money_change_in_currency(std::int64_t cents, const std::optional<std::string>& currency,
                                     const decisions::UiLocale& locale) {
  // Zero is handled first, since the last line would otherwise give it a plus. A negative amount
  // already has its sign from the formatter.
  if (cents == 0) return "\u00b10";
  const std::string amount = money_amount_in_currency(cents, currency, locale);
  return cents < 0 ? amount : "+" + amount;
}

// The key joins kind, account and holding: "inside|ISK|Global", or "overlap|" for a question about
// everything. The fields are copied into the JSON, so `holding` need not outlive the call. An
// unknown kind gets an empty label.
json research_row(const decisions::UiLocale& locale, std::string_view kind, const Holding* holding) {
  const auto key = decisions::research_label_key(kind);
  const auto field_or_null = [&](const std::string Holding::*field) -> json {
    return holding ? json(holding->*field) : json(nullptr);
  };
  std::string row_key = std::string(kind) + "|";
  if (holding) row_key += holding->account + "|" + holding->holding;
  return {{"kind", kind},
          {"label", key ? money_word(*key, locale) : std::string()},
          {"holding", field_or_null(&Holding::holding)},
          {"isin", field_or_null(&Holding::isin)},
          {"account", field_or_null(&Holding::account)},
          {"key", std::move(row_key)}};
}

json holdings_view(const HomeInputs& in) {
  const decisions::UiLocale& locale = in.locale;
  // The snapshots must come newest first: the front one is shown and the second is what it is
  // compared with.
  if (in.snapshots.empty()) return nullptr;
  // A snapshot that could not be read counts as empty text, which holds no records and so ends in
  // null below.
  const std::string snapshot = in.snapshots.front().text.value_or("");
  const std::vector<Holding> records = decisions::read_holdings(snapshot);
  if (records.empty()) return nullptr;
  // The latest date among the records stands for the whole snapshot. Year-first dates sort as text
  // in date order, so plain string comparison is enough; records without a date are passed over.
  std::optional<std::string> latest;
  for (const Holding& h : records)
    if (auto date = read_date(h.read_at); date && (!latest || *date > *latest)) latest = std::move(date);
  if (!latest) return nullptr;

  std::optional<std::string> previous_date;
  std::optional<Totals> previous;
  // Only the snapshot directly before is tried. If it is unreadable or has no holdings, `previous`
  // stays empty and the accounts show no change, even when a still older one exists.
  if (in.snapshots.size() >= 2) {
    previous_date = in.snapshots[1].date;
    if (in.snapshots[1].text)
      if (auto before = decisions::read_holdings(*in.snapshots[1].text); !before.empty())
        previous = decisions::holding_totals_by_account(before);
  }
  std::optional<std::string> currency = decisions::front_matter_key_values(snapshot, "currency");
  // A blank currency counts as none, which makes the amounts euros.
  if (currency && text::trim(*currency).empty()) currency.reset();

  std::int64_t total = 0;
  // Fills `total`, which the object below uses twice, so this call cannot move into that
  // initializer list after them.
  json accounts = accounts_of(records, previous, previous_date, snapshot, currency, locale, total);
  return {{"home_line", money_word("holdings_home_line", locale,
                                   {{"amount", money_amount_in_currency(total, currency, locale)},
                                    {"date", money_date_label(*latest, locale)}})},
          {"read", money_word("holdings_read", locale, {{"date", short_label(*latest, locale)}})},
          {"accounts", std::move(accounts)},
          {"total", money_amount_in_currency(total, currency, locale)},
          {"across", across_of(records, locale)},
          {"debts", loans_of(in.debts_text, currency, locale)},
          {"costs", costs_of(in, currency)},
          {"pensions", pensions_of(snapshot, currency, locale)},
          {"research", research_answers(in)},
          {"asked_word", money_word(in.demo ? "demo_asked" : "research_asked", locale)}};
}

}  // namespace tavrin::desktop::money
