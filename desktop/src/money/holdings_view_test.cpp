/*
 * Builds HomeInputs by hand from small markdown tables, runs holdings_view and checks the texts
 * and nulls of the JSON that comes out. No vault is set up: snapshots, debts, cost notes and
 * research notes are strings in the tests. with_snapshots and snapshot make the smallest input
 * that gives a view, and each test adds the section it is about. The expected sentences are the
 * English ones, so a change to those money texts shows up here too.
 */
#include "money/holdings_view.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "decisions/money_round/holdings_rows.h"
#include "money/money_home.h"

namespace tavrin::desktop::money {
namespace {

using json = nlohmann::json;

constexpr std::string_view kHoldingsHeader =
    "| account | holding | isin | value | read_at |\n|---|---|---|---|---|\n";

// The order is kept as given, so callers must list the newest snapshot first, as holdings_view
// expects.
HomeInputs with_snapshots(std::vector<HoldingsSnapshot> snapshots) {
  HomeInputs in;
  in.locale = {"en", std::nullopt};
  in.snapshots = std::move(snapshots);
  return in;
}

// The blank line ends the holdings table, so `more` can start a table of its own, such as the
// put-in rows or the pensions.
std::string snapshot(std::string_view rows, std::string_view more = "") {
  return std::string(kHoldingsHeader) + std::string(rows) + "\n" + std::string(more);
}

TEST(HoldingsView, ComparesTheNewestSnapshotWithThePrevious) {
  // As gathered from 2025-03-31.md, 2024-12-31.md and notes.md: notes.md is named by no date.
  HomeInputs in = with_snapshots(
      {{"2025-03-31", snapshot("| ISK | Global | SE1 | 1 500 | 2025-03-31T09:00 |\n"
                               "| ISK | Cash | | 100 | 2025-03-30 |\n"
                               "| Bank | Savings | | 2 000 | 2025-03-29 |\n"
                               "| New | Fund | SE2 | 50 | 2025-03-28 |\n",
                               "| account | put in |\n|---|---|\n| ISK | 200 |\n| New | 50 |\n")},
       {"2024-12-31",
        snapshot(
            "| ISK | Global | SE1 | 1 000 | 2024-12-31 |\n| Bank | Savings | | 2 000 | 2024-12-31 |\n")}});
  const json v = holdings_view(in);
  ASSERT_TRUE(v.is_object());
  // 1,500 + 100 + 2,000 + 50, with the cash and the savings that are no funds.
  EXPECT_EQ(v["total"], "€3,650");
  // The four rows were read on different days; the latest, 31 Mar, is shown, with its time of day
  // dropped.
  EXPECT_EQ(v["home_line"], "€3,650 in what you own, read 31 Mar");
  EXPECT_EQ(v["read"], "read 31 Mar 2025");
  ASSERT_EQ(v["accounts"].size(), 3u);
  EXPECT_EQ(v["accounts"][0]["account"], "ISK");
  // ISK went from 1,000 to 1,600. Of those 600, 200 was put in, which leaves 400 as the change in
  // value.
  EXPECT_EQ(v["accounts"][0]["change"], "+€600 since 31 Dec (+€200 you put in, +€400 in value)");
  // Bank has no put-in row, so nothing in brackets follows.
  EXPECT_EQ(v["accounts"][1]["change"], "±0 since 31 Dec");
  // New in the newest snapshot: no change, and what was put in is not shown.
  EXPECT_EQ(v["accounts"][2]["change"], nullptr);
  // Cash counts in the account's value but is no fund.
  EXPECT_EQ(v["accounts"][0]["value"], "€1,600");
  ASSERT_EQ(v["accounts"][0]["funds"].size(), 1u);
  EXPECT_EQ(v["accounts"][0]["funds"][0]["name"], "Global");
  EXPECT_EQ(v["accounts"][0]["funds"][0]["verbs"][0]["key"], "inside|ISK|Global");
  EXPECT_EQ(v["accounts"][0]["funds"][0]["verbs"][1]["label"], "What does this cost me a year");
  // Two funds with an ISIN: overlap, then top companies and where.
  std::vector<std::string> across;
  for (const json& r : v["across"]) across.push_back(r["kind"]);
  EXPECT_EQ(across, (std::vector<std::string>{"overlap", "top_companies", "where"}));
  EXPECT_EQ(v["across"][0]["key"], "overlap|");
  EXPECT_EQ(v["across"][0]["holding"], nullptr);
  EXPECT_EQ(v["asked_word"], "Asked. The round looks it up next.");
}

// A put-in row of 0 is not the same as no row: the split is still written, with the zero sign for
// both parts.
TEST(HoldingsView, SplitsAZeroChangeAsPlusMinusZero) {
  HomeInputs in = with_snapshots({{"2025-03-31", snapshot("| ISK | Global | SE1 | 100 | 2025-03-31 |\n",
                                                          "| account | put in |\n|---|---|\n| ISK | 0 |\n")},
                                  {"2024-12-31", snapshot("| ISK | Global | SE1 | 100 | 2024-12-31 |\n")}});
  EXPECT_EQ(holdings_view(in)["accounts"][0]["change"], "±0 since 31 Dec (±0 you put in, ±0 in value)");
}

TEST(HoldingsView, SingleSnapshotAndNullCases) {
  const json single = holdings_view(
      with_snapshots({{"2025-03-31", snapshot("| ISK | Global | SE1 | 100 | 2025-03-31 |\n")}}));
  EXPECT_EQ(single["accounts"][0]["change"], nullptr);
  std::vector<std::string> across;
  for (const json& r : single["across"]) across.push_back(r["kind"]);
  // One fund has nothing to overlap with, so that question is missing.
  EXPECT_EQ(across, (std::vector<std::string>{"top_companies", "where"}));

  struct Case {
    const char* why;
    std::vector<HoldingsSnapshot> snapshots;
  };
  // The last case has holdings, and still there is no view, as neither "soon" nor an empty read_at
  // gives a date.
  const Case nulls[] = {
      {"no snapshot", {}},
      {"unreadable newest", {{"2025-03-31", std::nullopt}}},
      {"no records", {{"2025-03-31", "Nothing read yet.\n"}}},
      {"no read date",
       {{"2025-03-31", snapshot("| ISK | Global | SE1 | 100 | soon |\n| ISK | B | | 1 | |\n")}}},
  };
  for (const Case& c : nulls) EXPECT_EQ(holdings_view(with_snapshots(c.snapshots)), nullptr) << c.why;
}

TEST(HoldingsView, CurrencyOfTheSnapshot) {
  struct Case {
    std::string front;
    std::string total;
  };
  // The code comes from the snapshot's front matter. EUR, a blank value and no front matter at all
  // lead to the same euro text.
  const Case cases[] = {
      {"---\ncurrency: SEK\n---\n", "1,234.50\u00a0SEK"},
      {"---\ncurrency: EUR\n---\n", "€1,234.50"},
      {"---\ncurrency: \"  \"\n---\n", "€1,234.50"},
      {"", "€1,234.50"},
  };
  for (const Case& c : cases) {
    const json v = holdings_view(
        with_snapshots({{"2025-03-31", c.front + snapshot("| ISK | G | SE1 | 1234.50 | 2025-03-31 |\n")}}));
    EXPECT_EQ(v["total"], c.total) << c.front;
  }
  // The minus comes from the amount itself, while the plus on the next line is added by the change
  // function.
  EXPECT_EQ(money_change_in_currency(-500, "SEK", {"en", std::nullopt}), "−5\u00a0SEK");
  EXPECT_EQ(money_change_in_currency(500, std::nullopt, {"en", std::nullopt}), "+€5");
}

TEST(HoldingsView, LoansCostsPensionsAndResearch) {
  HomeInputs in = with_snapshots(
      {{"2025-03-31", snapshot("| ISK | G | SE1 | 100 | 2025-03-31 |\n",
                               "| pension | pays | from | read_at | source |\n|---|---|---|---|---|\n"
                               "| State | 1 200 | 2051-06-01 | 2025-03-30 | statement |\n"
                               "| Work | 300 | | | |\n"
                               "| Private | 90 | a month from June 2051 | someday | |\n")}});
  // The rows go from complete to bare: one with every field, one with free text for balance and
  // reset, one without a reset, and one without a name, which is left out and makes the count
  // three.
  in.debts_text =
      "| loan | balance | rate | reference | margin | next reset | read_at |\n|---|---|---|---|---|---|---|\n"
      "| Home | 1 000 000 | 3.1% | STIBOR | 1.2% | 2026-01-15 | 2025-03-31 |\n"
      "| Car | about 5k | | | | when the bank says | |\n"
      "| Study | 100 | 1% | | | | |\n"
      "| | 5 | | | | | |\n";
  // "notes" is no year. "+123" passes as one but sorts below "2023", so 2024 is still the newest.
  in.cost_stems = {"2023", "2024", "notes", "+123"};
  in.cost_notes = {{"2023", "| holding | fees |\n|-|-|\n| Old | 1 |\n"},
                   {"2024",
                    "| holding | fees | kind |\n|-|-|-|\n| A | 12.00 | Statement |\n| B | 3.00 | estimate |\n"
                    "| C | 1.00 | guess |\n| D | n/a | STATEMENT |\n"},
                   {"notes", "| holding | fees |\n|-|-|\n| Z | 9 |\n"}};
  in.research_notes = {{"2025-03-01-overlap",
                        "---\nasked: Do any overlap\ndata: Morningstar\ndata_date: 2025-02-28\n---\nNo."},
                       {"2025-03-05-where", "---\nasked: Where\n---\nMostly Europe."}};
  const json v = holdings_view(in);

  ASSERT_EQ(v["debts"].size(), 3u);
  EXPECT_EQ(v["debts"][0]["balance"], "€1,000,000");
  EXPECT_EQ(v["debts"][0]["detail"], "3.1% · STIBOR + 1.2% · next reset 15 Jan 2026 · read 31 Mar");
  EXPECT_EQ(v["debts"][0]["verb"]["key"], "reset|Home|Home");
  EXPECT_EQ(v["debts"][0]["verb"]["isin"], "");
  EXPECT_EQ(v["debts"][1]["balance"], "about 5k");
  EXPECT_EQ(v["debts"][1]["detail"], "when the bank says");
  EXPECT_EQ(v["debts"][1]["verb"]["kind"], "reset");
  // Study names no next reset, so there is nothing to ask about.
  EXPECT_EQ(v["debts"][2]["verb"], nullptr);

  EXPECT_EQ(v["costs"]["title"], "What your funds cost in 2024");
  // A gives 12, and D is a statement too, but its "n/a" adds nothing.
  EXPECT_EQ(v["costs"]["statement"], "€12, from the costs reports");
  // 3 from B and 1 from C: the unknown kind "guess" is counted as an estimate.
  EXPECT_EQ(v["costs"]["estimate"], "€4 is an estimate: the fund's yearly fee on your average value");
  // The kind is read whatever its case, and fees that are no amount keep their own text.
  EXPECT_EQ(v["costs"]["lines"][3], (json{{"holding", "D"}, {"fees", "n/a"}, {"estimate", false}}));
  EXPECT_EQ(v["costs"]["lines"][2]["estimate"], true);

  ASSERT_EQ(v["pensions"].size(), 3u);
  EXPECT_EQ(v["pensions"][0]["line"], "€1,200 a month from 1 Jun 2051 · statement, read 30 Mar");
  // Without a start, a source or a read date, only the amount is left, with no separators around
  // it.
  EXPECT_EQ(v["pensions"][1]["line"], "€300");
  // "from" already in the from text: the joining word is not written twice.
  EXPECT_EQ(v["pensions"][2]["line"], "€90 · a month from June 2051 · someday");

  ASSERT_EQ(v["research"].size(), 2u);
  // The note of 5 March comes before the one of 1 March, although it was added second.
  EXPECT_EQ(v["research"][0]["asked"], "Where");
  EXPECT_EQ(v["research"][0]["source"], ", ");
  EXPECT_EQ(v["research"][1]["source"], "Morningstar, 28 Feb 2025");
  EXPECT_EQ(v["research"][1]["disclaimer"], "This is arithmetic about what you hold, not a recommendation.");
}

TEST(HoldingsView, CostsWithoutSumsStillListTheirLines) {
  // One fee is 0 and the other does not parse, so both sums are 0 and give null, while the two
  // lines remain.
  HomeInputs in = with_snapshots({{"2025-03-31", snapshot("| ISK | G | SE1 | 100 | 2025-03-31 |\n")}});
  in.cost_stems = {"2024"};
  in.cost_notes = {
      {"2024", "| holding | fees | kind |\n|-|-|-|\n| A | 0 | statement |\n| B | x | estimate |\n"}};
  in.demo = true;
  const json v = holdings_view(in);
  EXPECT_EQ(v["costs"]["statement"], nullptr);
  EXPECT_EQ(v["costs"]["estimate"], nullptr);
  EXPECT_EQ(v["costs"]["lines"].size(), 2u);
  EXPECT_EQ(
      v["asked_word"],
      "This is the made-up household, so nothing is sent. In your own, the round would take this next.");
  // The year 2024 is still among the stems; only its text is gone.
  in.cost_notes.clear();  // the newest year does not read: no costs at all
  EXPECT_EQ(holdings_view(in)["costs"], nullptr);
}

}  // namespace
}  // namespace tavrin::desktop::money
