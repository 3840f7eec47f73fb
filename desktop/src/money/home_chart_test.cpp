/*
 * Checks the home page's chart figures and its spoken-for question by building month files as
 * text, parsing them into inputs and comparing the resulting JSON. The helpers at the top make the
 * rows and the inputs, and the tests vary the months, the ledger text or the selected period.
 * Nothing is read from disk. Month files are handed over newest first, an order the tests on
 * currency and regular payees lean on.
 */
#include "money/home_chart.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "decisions/money_round/ledger_rows.h"
#include "money/money_home.h"

namespace tavrin::desktop::money {
namespace {

using json = nlohmann::json;

constexpr std::string_view kChartRowsHeader =
    "| id | date | account | bank text | amount | name | certainty | category "
    "|\n|---|---|---|---|---|---|---|---|\n";

// The inputs of month files given newest first, parsed as the gatherer parses them.
HomeInputs chart_months(std::vector<std::pair<std::string, std::string>> files) {
  // A body that opens with "---" is taken as a whole file with its own front matter and table
  // header; any other body gets the standard header put before it. An empty body therefore still
  // makes a month, one with no rows.
  HomeInputs in;
  in.locale = {"en", std::nullopt};
  for (auto& [month, body] : files) {
    std::string text = body.starts_with("---") ? body : std::string(kChartRowsHeader) + body;
    // Taken before the month's rows are appended, so the pair stored in month_rows is a half-open
    // range into the shared all_rows. An empty month gives two equal indexes.
    const std::size_t first = in.all_rows.size();
    for (auto& row : decisions::parse_money_row(text)) in.all_rows.push_back(std::move(row));
    in.month_rows.emplace_back(first, in.all_rows.size());
    in.months.push_back(month);
    in.month_texts.emplace_back(month, std::move(text));
  }
  return in;
}

// The date is 2025-01-05 whichever month file the row goes into, so a test's month comes from the
// file's key and not from the row.
std::string chart_row(std::string_view id, std::string_view amount, std::string_view name,
                      std::string_view category, std::string_view certainty = "named") {
  return "| " + std::string(id) + " | 2025-01-05 | card | BANK " + std::string(name) + " | " +
         std::string(amount) + " | " + std::string(name) + " | " + std::string(certainty) + " | " +
         std::string(category) + " |\n";
}

TEST(HomeChart, RegularPayeesAreCommitted) {
  struct Case {
    const char* why;
    std::vector<std::string> march, february, january;
    double committed;  // of March
  };
  // A payee needs three months of steady cost to count. Two payments of 5.00 in February match
  // 10.00 in the months around it, since the month's sum is what is compared there; four of 1.00
  // in March come to 4.00 against 1.00 and do not count.
  const Case cases[] = {
      {"9.90 three months",
       {chart_row("m", "-9.90", "Stream", "Fun")},
       {chart_row("f", "-9.90", "Stream", "Fun")},
       {chart_row("j", "-9.90", "Stream", "Fun")},
       9.9},
      {"9.90, 9.90 and 14.00",
       {chart_row("m", "-14.00", "Stream", "Fun")},
       {chart_row("f", "-9.90", "Stream", "Fun")},
       {chart_row("j", "-9.90", "Stream", "Fun")},
       0},
      {"steady only by month",
       {chart_row("m", "-10.00", "Gym", "Fun")},
       {chart_row("f1", "-5.00", "Gym", "Fun"), chart_row("f2", "-5.00", "Gym", "Fun")},
       {chart_row("j", "-10.00", "Gym", "Fun")},
       10},
      {"four in a month",
       {chart_row("m1", "-1.00", "Bus", "Fun"), chart_row("m2", "-1.00", "Bus", "Fun"),
        chart_row("m3", "-1.00", "Bus", "Fun"), chart_row("m4", "-1.00", "Bus", "Fun")},
       {chart_row("f", "-1.00", "Bus", "Fun")},
       {chart_row("j", "-1.00", "Bus", "Fun")},
       0},
      {"two months only",
       {chart_row("m", "-9.90", "Stream", "Fun")},
       {chart_row("f", "-9.90", "Stream", "Fun")},
       {},
       0},
  };
  for (const Case& c : cases) {
    // An empty list joins to an empty string, so the last case still has a January file, only
    // without a payment in it.
    const auto join = [](const std::vector<std::string>& rows) {
      std::string s;
      for (const auto& r : rows) s += r;
      return s;
    };
    const json v = home_chart_context(chart_months(
        {{"2025-03", join(c.march)}, {"2025-02", join(c.february)}, {"2025-01", join(c.january)}}));
    EXPECT_EQ(v["chart_context"]["months"]["2025-03"]["kind"]["committed"], c.committed) << c.why;
  }
}

TEST(HomeChart, KindsCertaintyAndGroups) {
  // The inputs mix a month number that does not exist, a month with no currency, two months that
  // name different ones, and a month with front matter but no table.
  const HomeInputs in = chart_months(
      {{"2025-13", chart_row("x", "-5.00", "X", "Food")},
       {"2025-03", chart_row("a", "-150.00", "Sofa", "Home") + chart_row("b", "-149.99", "Lamp", "Home") +
                       chart_row("c", "-80.00", "Rent", "Rent") +
                       chart_row("d", "-40.00", "Cafe", "Rent", "guess") +
                       chart_row("e", "20.00", "Refund", "Rent", "you said") +
                       chart_row("u", "-7.00", "", "", "unnamed")},
       {"2025-02", "---\ncurrency: SEK\n---\n" + std::string(kChartRowsHeader) +
                       chart_row("f", "-300.00", "Rent", "Rent") +
                       chart_row("g", "1000.00", "Pay", "Salary")},
       {"2025-01", "---\ncurrency: NOK\n---\nno table yet\n"}});
  const json v = home_chart_context(in)["chart_context"];
  EXPECT_FALSE(v["months"].contains("2025-13"));
  EXPECT_EQ(v["currency"], "NOK");  // the oldest month that names one
  EXPECT_EQ(v["monthWords"], json::object());
  EXPECT_FALSE(v.contains("ledger"));
  const json& march = v["months"]["2025-03"];
  EXPECT_EQ(march["group"], (json{{"Home", -299.99}, {"Rent", -100.0}, {"Not yet named", -7.0}}));
  // 150.00 is a one-off, 149.99 everyday; Rent's 120.00 of outgoing is scaled to its net 100.00.
  EXPECT_EQ(march["kind"]["one_off"], 150.0);
  EXPECT_EQ(march["kind"]["everyday"], 256.99);
  EXPECT_EQ(march["kind"]["committed"], 0.0);
  // Certainty counts outgoing amounts before any scaling: 150.00, 149.99 and 80.00 make 379.99
  // named. The refund marked "you said" is incoming, so it adds nothing to its bucket.
  EXPECT_EQ(march["certainty"],
            (json{{"named", 379.99}, {"guess", 40.0}, {"you_said", 0.0}, {"unnamed", 7.0}}));
  EXPECT_EQ(v["months"]["2025-01"],
            (json{{"group", json::object()},
                  {"certainty", {{"named", 0.0}, {"guess", 0.0}, {"you_said", 0.0}, {"unnamed", 0.0}}},
                  {"kind", {{"committed", 0.0}, {"everyday", 0.0}, {"one_off", 0.0}}}}));
  // Biggest first across the months; salary took nothing, the unnamed group is not a group here.
  EXPECT_EQ(v["group"], (json{"Rent", "Home"}));
}

TEST(HomeChart, BucketsScaledToTheGroupsNet) {
  // 80.00 regular and 40.00 everyday, a 20.00 refund: the group took 100.00.
  std::vector<std::pair<std::string, std::string>> files;
  for (const char* m : {"2025-03", "2025-02", "2025-01"}) {
    std::string body = chart_row(std::string(m) + "-s", "-80.00", "Insurer", "Home");
    // Only March gets the shop and the refund; the insurer is in three months and so is regular.
    // The factor is 100.00 / 120.00, which turns 80.00 into 66.67 and 40.00 into 33.33.
    if (std::string_view(m) == "2025-03")
      body += chart_row("c", "-40.00", "Shop", "Home") + chart_row("r", "20.00", "Shop", "Home");
    files.emplace_back(m, body);
  }
  const json kind = home_chart_context(chart_months(files))["chart_context"]["months"]["2025-03"]["kind"];
  EXPECT_EQ(kind["committed"], 66.67);
  EXPECT_EQ(kind["everyday"], 33.33);
}

TEST(HomeChart, LedgerStates) {
  HomeInputs in = chart_months({{"2025-03", chart_row("a", "-1.00", "A", "Food")}});
  in.ledger_text =
      "| commitment | €/year | cadence | last seen | status | recoverable |\n|---|---|---|---|---|---|\n"
      "| Netflix | 120.00 | monthly | 2025-03-01 | Verified: cancelled on 2025-03-02 | yes |\n"
      "| Gym | 300.00 | monthly | | kept | yes |\n"
      "| Paper | 50.00 | yearly | | found | None |\n"
      "| Bank | 10.00 | yearly | | asked: above | |\n"
      "| Odd | 10.00 | yearly | | pondering | |\n";
  // Paper is found but has None as recoverable, so its 50.00 stays out of not_looked, and the
  // unrecognised status of Odd lands in no bucket at all.
  EXPECT_EQ(home_chart_context(in)["chart_context"]["ledger"],
            (json{{"not_looked", 0.0}, {"kept", 300.0}, {"on_it", 10.0}, {"saved", 120.0}}));
}

TEST(HomeChart, SpokenFor) {
  struct Case {
    std::optional<std::string> selected;
    json spoken;
  };
  // The expected value is a JSON string holding JSON text, so key order and spacing must match
  // exactly. A selected month asks about three months ending with it, cut short at the oldest
  // month held: 2025-01 reaches back only to 2024-12. A quarter asks about its own months, and a
  // month that is not held asks nothing.
  const Case cases[] = {
      {"2025-03", R"({"builtin":"spoken-for","months":["2025-01","2025-03"]})"},
      {"2025-01", R"({"builtin":"spoken-for","months":["2024-12","2025-01"]})"},
      {"2025-Q1", R"({"builtin":"spoken-for","months":["2025-01","2025-03"]})"},
      {"2025-06", nullptr},
      {std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    HomeInputs in = chart_months({{"2025-03", ""}, {"2025-02", ""}, {"2025-01", ""}, {"2024-12", ""}});
    in.selected = c.selected;
    EXPECT_EQ(home_chart_context(in)["spoken_for"], c.spoken) << c.selected.value_or("none");
  }
  const json none = home_chart_context(chart_months({}));
  EXPECT_EQ(none, (json{{"chart_context", nullptr}, {"spoken_for", nullptr}}));
}

}  // namespace
}  // namespace tavrin::desktop::money
