/*
 * Collects the unnamed rows and files each row with a readable date under its account, then sorts
 * both by (date, id). For each unnamed row, two binary searches in its account's list find where
 * to start, and short walks outwards gather the neighbours. The lists hold indexes and views into
 * `rows`, which must stay unchanged during the call.
 */
#include "decisions/money_home/unnamed_payments.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>

#include "decisions/money_round/money_dates.h"

namespace tavrin::decisions {
namespace {

// One row of an account whose date is a calendar day.
struct Dated {
  std::int64_t day = 0;
  std::size_t row = 0;
};

}  // namespace

std::vector<UnnamedPayment> unnamed_payments(const std::vector<MoneyRow>& rows) {
  const auto key = [&rows](std::size_t i) { return std::tie(rows[i].date, rows[i].id); };
  std::vector<std::size_t> unnamed;
  std::vector<std::optional<std::int64_t>> days(rows.size());
  std::map<std::string_view, std::vector<Dated>> by_account;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].certainty.kind == RowCertainty::Kind::unnamed) unnamed.push_back(i);
    days[i] = ymd_day_number(rows[i].date);
    if (days[i]) by_account[rows[i].account].push_back({*days[i], i});
  }
  // A calendar day's text is ten fixed-width bytes, so (date, id) in byte order is (day, id).
  for (auto& [account, dated] : by_account)
    std::ranges::stable_sort(dated, [&](const Dated& a, const Dated& b) {
      return a.day != b.day ? a.day < b.day : rows[a.row].id < rows[b.row].id;
    });
  std::ranges::stable_sort(unnamed, [&](std::size_t a, std::size_t b) { return key(a) < key(b); });

  std::vector<UnnamedPayment> out;
  out.reserve(unnamed.size());
  for (std::size_t u : unnamed) {
    UnnamedPayment payment{u, {}, {}};
    if (days[u]) {
      // `at` finds the account, since a payment with a day was itself filed under it.
      const std::vector<Dated>& dated = by_account.at(rows[u].account);
      const std::int64_t day = *days[u];
      // The upper and lower bounds leave out the rows with exactly the payment's date and id,
      // itself included.
      const auto first_after =
          std::ranges::upper_bound(dated, key(u), {}, [&](const Dated& d) { return key(d.row); });
      const auto first_not_before =
          std::ranges::lower_bound(dated, key(u), {}, [&](const Dated& d) { return key(d.row); });
      for (auto it = first_not_before; it != dated.begin() && payment.before.size() < 2;) {
        --it;
        // The list is sorted, so all earlier rows are further away still. For a payment on 10
        // March the 7th is kept and the 6th ends the walk.
        if (it->day < day - 3) break;
        // A row with the same id is stepped over without using up one of the two places. Inserting
        // at the front restores ascending order.
        if (rows[it->row].id != rows[u].id) payment.before.insert(payment.before.begin(), it->row);
      }
      for (auto it = first_after; it != dated.end() && payment.after.size() < 2 && it->day <= day + 3; ++it)
        if (rows[it->row].id != rows[u].id) payment.after.push_back(it->row);
    }
    out.push_back(std::move(payment));
  }
  return out;
}

}  // namespace tavrin::decisions
