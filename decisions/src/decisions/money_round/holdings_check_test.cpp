/*
 * Pins the exact wording and order of the lint's problems. One test varies a single holdings file
 * and leaves debts and costs empty; the other leaves holdings empty and varies the other two
 * inputs. Because whole lists are compared, an additional or reordered problem fails as surely as
 * a missing one.
 */
#include "decisions/money_round/holdings_check.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

using Problems = std::vector<std::string>;

// Ends with the separator line and a newline, so a case appends only its data rows.
const std::string kHoldingsHeader =
    "| account | holding | isin | units | value | currency | read_at | source "
    "|\n|---|---|---|---|---|---|---|---|\n";

TEST(HoldingsCheckTest, HoldingsFiles) {
  struct Case {
    const char* name;
    std::string file_name;
    std::string text;
    Problems want;
  };
  // The last case has two rows: Fund A fails on value and date, Fund B only on its empty date
  // since `5` is an amount. The wanted list therefore has three entries, in row order.
  const Case cases[] = {
      {"in shape",
       "2026-08-31",
       kHoldingsHeader + "| ISK | Fund A | SE1 | 10 | 1 234,50 | SEK | 2026-08-31 | app |\n",
       {}},
      {"read time after the date",
       "2026-08-31",
       kHoldingsHeader + "| ISK | Fund A | SE1 | 10 | 100 | SEK | 2026-08-31T09:00 | app |\n",
       {}},
      {"named by a word",
       "august",
       kHoldingsHeader + "| ISK | Fund A | SE1 | 10 | 100 | SEK | 2026-08-31 | app |\n",
       {"`holdings/august.md` is not named by the date of the read (`YYYY-MM-DD.md`)"}},
      {"blank file", "2026-08-31", " \n\n", {}},
      {"prose only",
       "2026-08-31",
       "We read the bank today.\n",
       {"`holdings/2026-08-31.md` has no table with `| account | holding | isin | units | value | currency | "
        "read_at | "
        "source |`"}},
      {"bad value and dates",
       "2026-08-31",
       kHoldingsHeader + "| ISK | Fund A | | | n/a | | 31.08.2026 | |\n| ISK | Fund B | | | 5 | | | |\n",
       {"`holdings/2026-08-31.md`: `Fund A` has no value that is a number",
        "`holdings/2026-08-31.md`: `Fund A` has no `read_at` date; every figure carries the date it was read",
        "`holdings/2026-08-31.md`: `Fund B` has no `read_at` date; every figure carries the date it was "
        "read"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lint_holdings_debts_costs({{c.file_name, c.text}}, "", {}), c.want) << c.name;
}

TEST(HoldingsCheckTest, DebtsAndCosts) {
  const std::string debts_problem =
      "`debts.md` has no table with `| loan | balance | rate | reference | margin | next reset | read_at |`";
  // Blank debts text means nothing to check, while prose without a table is a problem.
  EXPECT_EQ(lint_holdings_debts_costs({}, " \n", {}), Problems{});
  EXPECT_EQ(lint_holdings_debts_costs({}, "We owe nothing we know of yet.\n", {}), Problems{debts_problem});
  // The `loan` and `balance` columns are enough for the lint, although the message names all
  // seven.
  EXPECT_EQ(lint_holdings_debts_costs({}, "| Loan | Balance |\n|-|-|\n| Home | 1 000 |\n", {}), Problems{});

  // B passes because the reader lowers the kind before comparing. C has an unknown word and D an
  // empty cell, so both are reported, while the `no-table` file adds nothing.
  const std::string costs =
      "| holding | fees | kind | source |\n|-|-|-|-|\n| A | 1 | statement | x |\n"
      "| B | 1 | Estimate | x |\n| C | 1 | guess | x |\n| D | 1 |  | x |\n";
  EXPECT_EQ(
      lint_holdings_debts_costs({}, "", {{"funds", costs}, {"no-table", "prose"}}),
      (Problems{
          "`costs/funds.md`: `C` has kind other than `statement` or `estimate`; a fee nobody verified is an "
          "estimate",
          "`costs/funds.md`: `D` has kind other than `statement` or `estimate`; a fee nobody verified is an "
          "estimate"}));
}

}  // namespace
}  // namespace tavrin::decisions
