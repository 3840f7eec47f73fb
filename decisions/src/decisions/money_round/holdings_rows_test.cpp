#include "decisions/money_round/holdings_rows.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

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
  ASSERT_EQ(holdings.size(), 3u);
  EXPECT_EQ(holdings[0].value, "€1 234,50");
  EXPECT_EQ(holdings[0].value_cents, 123450);
  EXPECT_EQ(holdings[1].holding, "");  // cash: an account without a holding
  EXPECT_EQ(holdings[2].value, "n/a");
  EXPECT_EQ(holdings[2].value_cents, std::nullopt);

  using Totals = std::vector<std::pair<std::string, std::int64_t>>;
  EXPECT_EQ(holding_totals_by_account({account_holding("ISK", 100), account_holding("isk", 5),
                                       account_holding("ISK", 50), account_holding("Pension", std::nullopt),
                                       account_holding("", 1)}),
            (Totals{{"ISK", 150}, {"isk", 5}, {"Pension", 0}, {"", 1}}));
}

TEST(HoldingsRowsTest, WholeWords) {
  struct Case {
    std::u32string_view text;
    std::size_t position;
    bool whole;
  };
  const Case cases[] = {
      {U"paid, thanks", 0, true}, {U"(paid)", 1, true}, {U"unpaid", 2, false}, {U"paid2", 0, false},
      {U"paid_late", 0, true},    {U"åpaid", 1, false}, {U"٣paid", 1, false},  {U"paid", 0, true},
      {U"pai", 0, false},         {U"x paid", 2, true}, {U"x paid", 9, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_whole_word_at(c.text, U"paid", c.position), c.whole) << c.position;
}

}  // namespace
}  // namespace tavrin::decisions
