/*
 * Feeds small pipe tables to the readers and compares the rows that come back, then checks totals
 * and whole-word matching on values built by hand. The texts mix tables of several kinds, so the
 * tests also show that each reader takes its own tables and leaves the others.
 */
#include "decisions/money_round/holdings_rows.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

// Sets just what the totals look at; the holding name is filler.
Holding account_holding(std::string account, std::optional<std::int64_t> cents) {
  Holding holding;
  holding.account = std::move(account);
  holding.holding = "Fund";
  holding.value_cents = cents;
  return holding;
}

TEST(HoldingsRowsTest, SnapshotsAndTotals) {
  const auto holdings = read_holdings(
      "| Account | Holding | Value | ISIN |\n|---|---|---|---|\n| ISK | Fund A | €1 234,50 | SE1 |\n| ISK | "
      "| 10 | |\n"
      "| | | 5 | |\n\n| account | put in |\n|---|---|\n| ISK | 100 |\n\n"
      "| holding | value | account |\n|-|-|-|\n| Fund B | n/a | Pension |\n");
  // Two ISK rows and Fund B. The row with neither account nor holding is dropped, and the `put in`
  // table lacks both key columns. The last table has its columns in another order and is still
  // read.
  ASSERT_EQ(holdings.size(), 3u);
  EXPECT_EQ(holdings[0].value, "€1 234,50");
  EXPECT_EQ(holdings[0].value_cents, 123450);
  EXPECT_EQ(holdings[1].holding, "");  // cash: an account without a holding
  EXPECT_EQ(holdings[2].value, "n/a");
  EXPECT_EQ(holdings[2].value_cents, std::nullopt);

  using Totals = std::vector<std::pair<std::string, std::int64_t>>;
  // Accounts differing only in case stay apart, a holding without cents still creates its account
  // with 0, and the empty account is a key like the others.
  EXPECT_EQ(holding_totals_by_account({account_holding("ISK", 100), account_holding("isk", 5),
                                       account_holding("ISK", 50), account_holding("Pension", std::nullopt),
                                       account_holding("", 1)}),
            (Totals{{"ISK", 150}, {"isk", 5}, {"Pension", 0}, {"", 1}}));
}

TEST(HoldingsRowsTest, PutInAndPensionTables) {
  const std::string snapshot =
      "| account | put in |\n|---|---|\n| ISK | 1 000,00 |\n| Pension | n/a |\n\n"
      "| account | holding | value | put in |\n|-|-|-|-|\n| ISK | Fund | 5 | 7 |\n\n"
      "| Pension | Pays | From | read_at | source |\n|-|-|-|-|-|\n| State | 1 200 | 2051-06-01 | 2025-03-31 "
      "| "
      "statement |\n| | 5 | | | |\n";
  // A table with holdings is no put-in table, and a cell that is no amount puts nothing in.
  EXPECT_EQ(read_put_in_rows(snapshot), (std::vector<PutInRow>{{"ISK", 100000}}));
  // The second pension row has `5` under Pays but no pension name, so it is left out.
  EXPECT_EQ(read_pension_rows(snapshot),
            (std::vector<PensionRow>{{"State", "1 200", "2051-06-01", "2025-03-31", "statement"}}));
  EXPECT_EQ(read_cost_rows("| holding | fees |\n|-|-|\n| A | about 3 |\n")[0].fees_text, "about 3");
}

TEST(HoldingsRowsTest, WholeWords) {
  struct Case {
    std::u32string_view text;
    std::size_t position;
    bool whole;
  };
  // Besides ASCII neighbours, the cases put a non-ASCII letter and a non-ASCII digit before the
  // word: both block a match. Position 9 in a six-character text must give false, not throw.
  const Case cases[] = {
      {U"paid, thanks", 0, true}, {U"(paid)", 1, true}, {U"unpaid", 2, false}, {U"paid2", 0, false},
      {U"paid_late", 0, true},    {U"åpaid", 1, false}, {U"٣paid", 1, false},  {U"paid", 0, true},
      {U"pai", 0, false},         {U"x paid", 2, true}, {U"x paid", 9, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_whole_word_at(c.text, U"paid", c.position), c.whole) << c.position;
}

}  // namespace
}  // namespace tavrin::decisions
