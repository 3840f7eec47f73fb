/*
 * Turns the rows of the monthly money texts into the figures that a chart is drawn from, plus a
 * ready-made question about spoken-for money. home_chart_context gathers the valid months, finds
 * the regular payees across all of them, and then works out each month by itself with
 * month_figures. Sums are kept in whole cents and become units when written out, except for the
 * scaled kinds, which are worked out in floating point. The month views point into the inputs,
 * which must therefore outlive the call's work.
 */
#include "money/home_chart.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <span>

#include <nlohmann/json.hpp>

#include "codec/json_text_sink.h"
#include "decisions/i18n/plural_text.h"
#include "decisions/money_chart/money_periods.h"
#include "decisions/money_chart/outline.h"
#include "decisions/money_round/money_text.h"
#include "decisions/money_round/round_file.h"
#include "money/money_home.h"
#include "text/case.h"
#include "text/trim.h"

namespace tavrin::desktop::money {
namespace {

using decisions::MoneyRow;
using nlohmann::json;

// An outgoing payment of this much or more is a one-off, unless it is a regular one.
constexpr std::int64_t kOneOffCents = 15000;
// A payee is regular when its amounts stay within 135 % of the smallest.
constexpr std::int64_t kSteadyPercent = 135;
// The months counted are those with an outgoing payment to the payee; they need not follow one
// another.
constexpr std::size_t kRegularMonths = 3;
constexpr std::size_t kRegularMostInAMonth = 3;

// JSON has no NaN or infinity, so such a value is written as null.
json figure(double units) {
  return std::isfinite(units) ? json(units) : json(nullptr);
}
json cents_figure(std::int64_t cents) {
  return figure(static_cast<double>(cents) / 100.0);
}

// Falls back to the bank's text for a row without a name. The reference points into the row, and
// regular_payees keeps views of it while grouping.
const std::string& payee_of(const MoneyRow& row) {
  return row.name.empty() ? row.bank_text : row.name;
}
bool outgoing(const MoneyRow& row) {
  return row.amount_cents && *row.amount_cents < 0;
}

// Owns nothing: both members refer to storage in HomeInputs.
struct MonthRows {
  const std::string* month;
  std::span<const MoneyRow> rows;
};

// Needs a non-empty list, because minmax has no result for an empty one. Whole-number arithmetic
// keeps the limit exact: 1000 and 1350 are steady (135000 <= 135000), 1000 and 1351 are not.
bool steady(const std::vector<std::int64_t>& amounts) {
  const auto [low, high] = std::ranges::minmax(amounts);
  return low >= 1 && 100 * high <= kSteadyPercent * low;
}

// A payee qualifies with payments in at least three months, no month with more than three, and
// steady amounts. The returned set owns its strings, while the grouping map holds views.
std::set<std::string, std::less<>> regular_payees(const std::vector<MonthRows>& months) {
  // payee -> month -> the absolute amounts paid that month.
  std::map<std::string_view, std::map<std::string_view, std::vector<std::int64_t>>> paid;
  for (const MonthRows& m : months)
    for (const MoneyRow& row : m.rows)
      if (outgoing(row)) paid[payee_of(row)][*m.month].push_back(-*row.amount_cents);
  std::set<std::string, std::less<>> regular;
  for (const auto& [payee, by_month] : paid) {
    if (by_month.size() < kRegularMonths) continue;
    std::vector<std::int64_t> single, sums;
    bool crowded = false;
    for (const auto& [month, amounts] : by_month) {
      crowded = crowded || amounts.size() > kRegularMostInAMonth;
      single.insert(single.end(), amounts.begin(), amounts.end());
      std::int64_t sum = 0;
      for (std::int64_t a : amounts) sum += a;
      sums.push_back(sum);
    }
    // Either view may be steady. Payments of 500 and 1500 in each month fail one by one, but their
    // monthly sums of 2000 pass.
    if (!crowded && (steady(single) || steady(sums))) regular.emplace(payee);
  }
  return regular;
}

double two_decimals(double units) {
  return std::round(units * 100.0) / 100.0;
}

struct MonthFigures {
  json member;
  std::map<std::string, std::int64_t> spent;  // named group label -> absolute outgoing total
};

// Groups the month's rows and gives three breakdowns: net total by group, outgoing amounts by
// certainty, and outgoing amounts by kind. The kinds are scaled to net group totals and the
// certainties are not, so the two need not add up to the same sum.
MonthFigures month_figures(const MonthRows& m, const std::set<std::string, std::less<>>& regular,
                           const std::string& unnamed_label, const decisions::UiLocale& locale) {
  const std::vector<MoneyRow> rows(m.rows.begin(), m.rows.end());
  std::map<std::string, std::int64_t> totals;  // label -> cents, equal labels added
  double committed = 0, everyday = 0, one_off = 0;
  for (const decisions::OutlineGroup& g : decisions::outline_groups(rows, std::nullopt, {}, {}, locale)) {
    totals[g.unnamed ? unnamed_label : g.name] += g.total_cents;
    // A group that came out even or brought money in has no net spending to split into kinds.
    if (g.total_cents >= 0) continue;
    std::int64_t buckets[3] = {0, 0, 0};  // committed, everyday, one-off
    for (const MoneyRow& row : g.rows) {
      if (!outgoing(row)) continue;
      const std::int64_t amount = -*row.amount_cents;
      // Being regular is tested before size, so a steady rent of 80000 cents is committed. For
      // other payees 15000 is a one-off and 14999 is everyday.
      const int at = regular.contains(payee_of(row)) ? 0 : amount >= kOneOffCents ? 2 : 1;
      buckets[at] += amount;
    }
    const std::int64_t held = buckets[0] + buckets[1] + buckets[2];
    // Guards the division below against a zero divisor.
    if (held < 1) continue;
    // Refunds inside a group lower its net; the buckets are scaled to what it took.
    const double scale = static_cast<double>(-g.total_cents) / static_cast<double>(held);
    // With 10000 committed, 2000 everyday and a refund of 3000, the net is 9000 of 12000 held. The
    // scale is 0.75, giving 75.00 and 15.00.
    committed += static_cast<double>(buckets[0]) / 100.0 * scale;
    everyday += static_cast<double>(buckets[1]) / 100.0 * scale;
    one_off += static_cast<double>(buckets[2]) / 100.0 * scale;
  }
  std::int64_t named = 0, you_said = 0, guess = 0, unnamed = 0;
  for (const MoneyRow& row : m.rows) {
    if (!outgoing(row)) continue;
    const std::int64_t amount = -*row.amount_cents;
    using Kind = decisions::RowCertainty::Kind;
    switch (row.certainty.kind) {
      case Kind::you_said:
        you_said += amount;
        break;
      case Kind::guess:
        guess += amount;
        break;
      case Kind::unnamed:
        unnamed += amount;
        break;
      // Rows marked other are counted together with the named ones.
      case Kind::named:
      case Kind::other:
        named += amount;
        break;
    }
  }
  MonthFigures out;
  json group = json::object();
  for (const auto& [label, cents] : totals) {
    group[label] = cents_figure(cents);
    // Only labels with a net outflow count as spent, with the sign turned; the unnamed label stays
    // out and so does not appear in the ordered group list.
    if (cents < 0 && label != unnamed_label) out.spent[label] = -cents;
  }
  out.member = {{"group", std::move(group)},
                {"certainty",
                 {{"named", cents_figure(named)},
                  {"you_said", cents_figure(you_said)},
                  {"guess", cents_figure(guess)},
                  {"unnamed", cents_figure(unnamed)}}},
                {"kind",
                 {{"committed", figure(two_decimals(committed))},
                  {"everyday", figure(two_decimals(everyday))},
                  {"one_off", figure(two_decimals(one_off))}}}};
  return out;
}

// What the regular payments of the ledger come to a year, by what was done about them.
std::optional<json> ledger_states(std::string_view ledger) {
  std::int64_t not_looked = 0, kept = 0, on_it = 0, saved = 0;
  bool counted = false;
  for (const decisions::CommitmentRow& c : decisions::read_commitment_rows(ledger)) {
    if (!c.yearly_cents || text::to_lower(text::trim(c.recoverable)) == "none") continue;
    // Only the word before a colon counts, so "Kept: until May" reads as "kept". Without a colon,
    // find gives npos and the whole status is taken.
    const std::string word =
        text::to_lower(text::trim(std::string_view(c.status).substr(0, c.status.find(':'))));
    std::int64_t* into = word == "found" || word == "unknown"                        ? &not_looked
                         : word == "kept"                                            ? &kept
                         : word == "yours" || word == "asked" || word == "cancelled" ? &on_it
                         : word == "verified"                                        ? &saved
                                                                                     : nullptr;
    // A status outside the listed words adds to no sum and does not count as a ledger entry.
    if (!into) continue;
    *into += *c.yearly_cents;
    counted = true;
  }
  // Tells a ledger with nothing to count from one whose sums are zero: the caller then leaves the
  // ledger key out.
  if (!counted) return std::nullopt;
  return json{{"not_looked", cents_figure(not_looked)},
              {"kept", cents_figure(kept)},
              {"on_it", cents_figure(on_it)},
              {"saved", cents_figure(saved)}};
}

// Returns JSON text held in a string, or null when no period is selected or none of its months is
// among in.months.
json spoken_for(const HomeInputs& in) {
  if (!in.selected) return nullptr;
  std::vector<std::string> period;
  for (const std::string& m : decisions::months_of_period(*in.selected))
    if (std::ranges::find(in.months, m) != in.months.end()) period.push_back(m);
  if (period.empty()) return nullptr;
  std::vector<std::string> list = period;
  if (period.size() == 1) {
    // A single month is read against the two before it.
    std::vector<std::string> before;
    for (const std::string& m : in.months)
      if (m < period.front()) before.push_back(m);
    // The last two entries must be the latest earlier months, so the list is sorted first;
    // year-month text sorts by date.
    std::ranges::sort(before);
    list.assign(before.end() - static_cast<std::ptrdiff_t>(std::min<std::size_t>(2, before.size())),
                before.end());
    list.push_back(period.front());
  }
  // Only the two ends are passed on. A single 2025-03 with 2025-01 and 2025-02 before it gives
  // ["2025-01", "2025-03"]; with no earlier month both ends are 2025-03. The ordered type keeps
  // builtin ahead of months in the text.
  nlohmann::ordered_json ask{{"builtin", "spoken-for"}, {"months", {list.front(), list.back()}}};
  return codec::dump_json(ask);
}

}  // namespace

json home_chart_context(const HomeInputs& in) {
  std::vector<MonthRows> months;
  for (std::size_t i = 0; i < in.month_texts.size(); ++i) {
    const std::string& month = in.month_texts[i].first;
    if (!decisions::is_year_month(month)) continue;
    // month_rows runs parallel to month_texts, and each pair is a half-open range of indexes into
    // all_rows.
    const auto [first, last] = in.month_rows[i];
    months.push_back({&month, std::span<const MoneyRow>(in.all_rows).subspan(first, last - first)});
  }
  if (months.empty()) return {{"chart_context", nullptr}, {"spoken_for", nullptr}};

  // The last valid month that names a currency wins, and EUR stands when none does.
  std::string currency = "EUR";
  for (std::size_t i = 0; i < in.month_texts.size(); ++i) {
    if (!decisions::is_year_month(in.month_texts[i].first)) continue;
    if (auto c = decisions::front_matter_key_values(in.month_texts[i].second, "currency"); c && !c->empty())
      currency = std::move(*c);
  }

  // Has to see all the months before any one is worked out, since regularity shows only across
  // several.
  const auto regular = regular_payees(months);
  const std::string unnamed_label = decisions::i18n_text("money", "outline_unnamed_group", {}, in.locale);
  json by_month = json::object();
  std::map<std::string, std::int64_t> spent;
  for (const MonthRows& m : months) {
    MonthFigures f = month_figures(m, regular, unnamed_label, in.locale);
    for (const auto& [label, cents] : f.spent) spent[label] += cents;
    by_month[*m.month] = std::move(f.member);
  }
  std::vector<std::pair<std::string, std::int64_t>> order(spent.begin(), spent.end());
  // The map hands over its labels in sorted order and the sort is stable, so groups with equal
  // spending keep that order.
  std::ranges::stable_sort(order, std::greater<>(), &std::pair<std::string, std::int64_t>::second);
  json groups = json::array();
  for (const auto& [label, cents] : order) groups.push_back(label);

  json context = {{"months", std::move(by_month)},
                  {"group", std::move(groups)},
                  {"monthWords", json::object()},
                  {"currency", std::move(currency)}};
  if (auto ledger = ledger_states(in.ledger_text)) context["ledger"] = std::move(*ledger);
  return {{"chart_context", std::move(context)}, {"spoken_for", spoken_for(in)}};
}

}  // namespace tavrin::desktop::money
