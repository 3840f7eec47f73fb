/*
 * Checks the regular payments by writing ledger rows as text and reading the JSON that comes back.
 * Most cases go through one helper that supplies the table header, so a test varies just the cells
 * it is about. The unreadable ledger at the end bypasses it, because there the header itself is
 * what differs.
 */
#include "money/home_payments.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "money/money_home.h"

namespace tavrin::desktop::money {
namespace {

using json = nlohmann::json;

// The column names matter: the last test shows that a table headed otherwise yields no
// commitments.
constexpr std::string_view kLedgerHeader =
    "| commitment | €/year | cadence | last seen | status | recoverable |\n|---|---|---|---|---|---|\n";

json payments(std::string_view rows, std::vector<std::pair<std::string, std::string>> items = {},
              std::string_view after = "") {
  HomeInputs in;
  in.locale = {"en", std::nullopt};
  // The rows end with their own newline, so the one added here makes a blank line. It ends the
  // table and keeps the text in after from being read as a further row.
  in.ledger_text = std::string(kLedgerHeader) + std::string(rows) + "\n" + std::string(after);
  in.items = std::move(items);
  return home_regular_payments(in);
}

TEST(HomePayments, AmountsByCadence) {
  struct Case {
    std::string yearly, cadence, amount;
  };
  // The cases pin rounding, signs and the choice of wording. 100.00 over 12 is 8.33 and 100.06 is
  // 8.34, with the negative amount mirroring the positive one. "every two months" holds the word
  // month without starting with it, so only the yearly figure is given. A blank yearly figure
  // leaves the trimmed cadence alone.
  const Case cases[] = {
      {"119.88", "Monthly", "€9.99 monthly · €119.88 a year"},
      {"100.00", "monthly", "€8.33 monthly · €100 a year"},
      {"100.06", "monthly, or so", "€8.34 monthly · €100.06 a year"},
      {"-100.06", "monthly", "−€8.34 monthly · −€100.06 a year"},
      {"60.00", "every two months", "€60 a year"},
      {"60.00", "every two months, roughly", "€60 a year, roughly"},
      {"48.00", "yearly, paid in March", "€48 yearly, paid in March"},
      {"48.00", "Annual", "€48 yearly"},
      {"40.00", "quarterly", "€10 quarterly · €40 a year"},
      {"52.00", "weekly", "€1 weekly · €52 a year"},
      {"", "  monthly  ", "monthly"},
  };
  for (const Case& c : cases) {
    const json v = payments("| Thing | " + c.yearly + " | " + c.cadence + " | | found | |\n");
    EXPECT_EQ(v["recurring"][0]["amount"], c.amount) << c.yearly << " " << c.cadence;
  }
  // 6 cents over 12 periods is exactly half a cent and rounds up to 1, while 5 cents is below half
  // and gives 0, for a negative amount too.
  EXPECT_EQ(per_period_cents(10006, 12), 834);
  EXPECT_EQ(per_period_cents(-10006, 12), -834);
  EXPECT_EQ(per_period_cents(6, 12), 1);
  EXPECT_EQ(per_period_cents(-5, 12), 0);
}

TEST(HomePayments, Decisions) {
  struct Case {
    std::string status, decision;
    bool verified;
  };
  // Both the decision and the flag are checked, since they are worked out separately. The first
  // case starts with "Cancelled" yet must take the verified wording, and the last keeps its
  // capitals because an unknown status passes through untouched.
  const Case cases[] = {
      {"Cancelled, verified on 2025-03-02", "cancelled · verified · on 2025-03-02", true},
      {"verified", "cancelled · verified", true},
      {"asked above, see card", "asked above", false},
      {"Not something to decide on", "not something to decide on", false},
      {"not a finding", "not something to decide on", false},
      {"Unknown", "nobody knows what it is", false},
      {"odd", "odd", false},
      {"Kept: we use it daily", "kept · we use it daily", false},
      {"kept", "kept", false},
      {"Acted: stopped the card", "cancelled · stopped the card", false},
      {"Cancelled: cancelled on the 3rd", "cancelled · on the 3rd", false},
      {"Yours: call them", "yours to do · call them", false},
      {"ended", "ended", false},
      {"found in March", "not yet asked", false},
      {"judged fine", "not yet asked", false},
      {"Something else entirely", "Something else entirely", false},
  };
  for (const Case& c : cases) {
    const json v = payments("| Thing | 12.00 | yearly | | " + c.status + " | |\n");
    EXPECT_EQ(v["recurring"][0]["decision"], c.decision) << c.status;
    EXPECT_EQ(v["recurring"][0]["verified"], c.verified) << c.status;
  }
}

TEST(HomePayments, ItemsAndLastSeen) {
  // The item with no vendor stands before "paper" on purpose of the matching order: were an empty
  // vendor allowed to match, it would take both the weekend paper and Water.
  const std::vector<std::pair<std::string, std::string>> items = {{"streaming", "Netflix Nordic"},
                                                                  {"gym-card", "Friskis"},
                                                                  {"netflix-premium", ""},
                                                                  {"paper", "Daily News"}};
  // The rows take the matching rules in turn: a link that overrules an unrelated name, a vendor
  // equal but for capitals, a slug made from the name, a name inside a vendor, a vendor inside a
  // name, and no match at all.
  const json v = payments(
      "| [Old name](items/gym-card.md) | 1 | yearly | 2025-03-04 | found | |\n"
      "| friskis | 1 | yearly | | found | |\n"
      "| Netflix Premium | 1 | yearly | | found | |\n"
      "| Netflix | 1 | yearly | | found | |\n"
      "| The Daily News Weekend | 1 | yearly | | found | |\n"
      "| Water | 1 | yearly | | found | |\n",
      items);
  std::vector<json> got;
  for (const json& r : v["recurring"]) got.push_back(r["item"]);
  EXPECT_EQ(got,
            (std::vector<json>{"gym-card", "gym-card", "netflix-premium", "streaming", "paper", nullptr}));
  EXPECT_EQ(v["recurring"][0]["commitment"], "Old name");
  EXPECT_EQ(v["recurring"][0]["last_seen"], "last 4 Mar");
  EXPECT_EQ(v["recurring"][1]["last_seen"], nullptr);
}

TEST(HomePayments, SavedTotalAndUnreadableLedger) {
  struct Case {
    std::string line;
    json total;
  };
  // The phrase is found whatever its capitals, and a count in words becomes a figure. A dash, a
  // zero or a figure without bold markers gives null, so the page has no total to show.
  const Case cases[] = {
      {"Running total of verified savings: **€240 a year** (3 actions, 2025-03-02).",
       "€240 a year saved · 3 actions, verified 2 March"},
      {"running TOTAL of verified savings: **€240 a year** (two actions)", "€240 a year saved · 2 actions"},
      {"Running total of verified savings: **€240 a year**", "€240 a year saved"},
      {"Running total of verified savings: **€240 a year** (the gym, soon)",
       "€240 a year saved · the gym, verified soon"},
      {"Running total of verified savings: **—**", nullptr},
      {"Running total of verified savings: **€0 a year**", nullptr},
      {"Running total of verified savings: €240", nullptr},
      {"No total yet.", nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(payments("| A | 1 | yearly | | found | |\n", {}, c.line)["total"], c.total) << c.line;

  HomeInputs in;
  in.locale = {"en", std::nullopt};
  // The first column is headed "name" and not "commitment", so no row is read while the table
  // plainly has one. That is what sets the unreadable flag; clearing the text takes it away again.
  in.ledger_text = "| name | €/year |\n|---|---|\n| Gym | 300 |\n";
  json v = home_regular_payments(in);
  EXPECT_EQ(v["recurring"], json::array());
  EXPECT_EQ(v["ledger_unreadable"], true);
  in.ledger_text.clear();
  v = home_regular_payments(in);
  EXPECT_EQ(v, (json{{"recurring", json::array()}, {"total", nullptr}, {"ledger_unreadable", false}}));
}

}  // namespace
}  // namespace tavrin::desktop::money
