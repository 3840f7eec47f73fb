/*
 * Tests the neighbour search in two ways: small hand-made books with known answers, and random
 * books checked against a slow, direct computation of the same definition. The `payment` helper
 * builds rows with just the fields that matter here, and `ids` turns indexes back into ids so that
 * expectations stay readable.
 */
#include "decisions/money_home/unnamed_payments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

#include <fmt/format.h>

#include "decisions/money_round/money_dates.h"

namespace tavrin::decisions {
namespace {

// Rows are named unless told otherwise, so a `false` at the end marks the payments under test.
MoneyRow payment(std::string id, std::string date, std::string account, bool named = true) {
  MoneyRow row;
  row.id = std::move(id);
  row.date = std::move(date);
  row.account = std::move(account);
  row.certainty.kind = named ? RowCertainty::Kind::named : RowCertainty::Kind::unnamed;
  return row;
}

std::vector<std::string> ids(const std::vector<MoneyRow>& rows, const std::vector<std::size_t>& at) {
  std::vector<std::string> out;
  for (std::size_t i : at) out.push_back(rows[i].id);
  return out;
}

using Ids = std::vector<std::string>;

// Besides the ordinary neighbours, the book holds a row on another account, a lone payment in
// February, a date that is no day, and a second row sharing the payment's id.
TEST(UnnamedPayments, TwoNeighboursEachSideWithinThreeDaysOnTheSameAccount) {
  const std::vector<MoneyRow> rows = {
      payment("n14", "2025-03-14", "card"),          payment("u10", "2025-03-10", "card", false),
      payment("n06", "2025-03-06", "card"),          payment("n08", "2025-03-08", "card"),
      payment("n09", "2025-03-09", "card"),          payment("n12", "2025-03-12", "card"),
      payment("n13", "2025-03-13", "card"),          payment("o11", "2025-03-11", "bank"),
      payment("u-feb", "2025-02-20", "card", false), payment("u-odd", "soon", "card", false),
      payment("u10", "2025-03-11", "card"),  // the payment's own id on another day is not a neighbour
  };
  const auto found = unnamed_payments(rows);
  // Stops the test on a wrong count, because `found[2]` is read below.
  ASSERT_EQ(found.size(), 3u);
  // By (date, id): "2025-02-20" < "2025-03-10" < "soon".
  EXPECT_EQ(rows[found[0].row].id, "u-feb");
  EXPECT_TRUE(found[0].before.empty());
  EXPECT_TRUE(found[0].after.empty());
  EXPECT_EQ(rows[found[1].row].id, "u10");
  EXPECT_EQ(ids(rows, found[1].before), (Ids{"n08", "n09"}));  // n06 is four days away
  // The 11th has two rows, but "o11" is on another account and the other carries the payment's own
  // id, so the 12th and 13th fill both places.
  EXPECT_EQ(ids(rows, found[1].after), (Ids{"n12", "n13"}));
  EXPECT_EQ(rows[found[2].row].id, "u-odd");  // no calendar day: no neighbours
  EXPECT_TRUE(found[2].before.empty());
  EXPECT_TRUE(found[2].after.empty());
  EXPECT_TRUE(unnamed_payments({}).empty());
}

// Sorted, the rows run a, b, m, z on the 10th and then y on the 13th, exactly three days on and
// still near enough. Row x has an impossible date and drops out.
TEST(UnnamedPayments, SameDayNeighboursSortByIdAroundThePayment) {
  const std::vector<MoneyRow> rows = {
      payment("a", "2025-03-10", "card"), payment("m", "2025-03-10", "card", false),
      payment("z", "2025-03-10", "card"), payment("b", "2025-03-10", "card"),
      payment("y", "2025-03-13", "card"), payment("x", "2025-02-30", "card"),  // no such day
  };
  const auto found = unnamed_payments(rows);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(ids(rows, found[0].before), (Ids{"a", "b"}));
  EXPECT_EQ(ids(rows, found[0].after), (Ids{"z", "y"}));
}

// The answer the definition gives when read literally, row by row, against the fast one on
// random books with many accounts, clashing ids and dates that do not read.
TEST(UnnamedPayments, MatchesTheDefinitionOnRandomBooks) {
  // A fixed seed gives the same number sequence on every run, so a failing round can be repeated.
  std::mt19937 random(216);
  for (int round = 0; round < 30; ++round) {
    std::vector<MoneyRow> rows;
    const int count = 1 + static_cast<int>(random() % 200);
    for (int i = 0; i < count; ++i) {
      // Days up to 31 in February or March also produce dates such as 2025-02-30, which have no
      // day number, in addition to the "someday" rows.
      const int day = 1 + static_cast<int>(random() % 31);
      std::string date =
          random() % 20 == 0 ? "someday" : fmt::format("2025-{:02}-{:02}", 2 + random() % 2, day);
      // With 60 possible ids, 3 accounts and up to 200 rows, repeated ids are common. About one
      // row in four is unnamed.
      rows.push_back(payment(fmt::format("r{}", random() % 60), date, fmt::format("acct{}", random() % 3),
                             random() % 4 != 0));
    }
    std::vector<std::size_t> unnamed;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].certainty.kind == RowCertainty::Kind::unnamed) unnamed.push_back(i);
    // Must be stable like the sort being tested: rows with equal date and id are told apart by
    // index in the final comparison.
    std::ranges::stable_sort(unnamed, [&](std::size_t a, std::size_t b) {
      return std::tie(rows[a].date, rows[a].id) < std::tie(rows[b].date, rows[b].id);
    });
    std::vector<UnnamedPayment> expected;
    for (std::size_t u : unnamed) {
      UnnamedPayment p{u, {}, {}};
      if (const auto day = ymd_day_number(rows[u].date)) {
        std::vector<std::size_t> near;
        for (std::size_t r = 0; r < rows.size(); ++r) {
          const auto other = ymd_day_number(rows[r].date);
          // Comparing ids also removes the payment itself, so no separate check on the index is
          // needed.
          if (rows[r].id == rows[u].id || rows[r].account != rows[u].account || !other) continue;
          if (*other - *day >= -3 && *other - *day <= 3) near.push_back(r);
        }
        std::ranges::stable_sort(near, [&](std::size_t a, std::size_t b) {
          return std::tie(rows[a].date, rows[a].id) < std::tie(rows[b].date, rows[b].id);
        });
        // No row in `near` has the payment's id, so none ties with its (date, id), and whatever is
        // not earlier is truly later.
        std::vector<std::size_t> earlier, later;
        for (std::size_t r : near)
          (std::tie(rows[r].date, rows[r].id) < std::tie(rows[u].date, rows[u].id) ? earlier : later)
              .push_back(r);
        // `near` is sorted, so the closest earlier rows are at the end and the closest later ones
        // at the start. `min` keeps the iterators in range when fewer than two exist.
        p.before.assign(earlier.end() - std::min<std::size_t>(2, earlier.size()), earlier.end());
        p.after.assign(later.begin(), later.begin() + std::min<std::size_t>(2, later.size()));
      }
      expected.push_back(std::move(p));
    }
    EXPECT_EQ(unnamed_payments(rows), expected) << "round " << round;
  }
}

}  // namespace
}  // namespace tavrin::decisions
