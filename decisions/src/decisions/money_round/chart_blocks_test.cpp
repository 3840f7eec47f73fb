/*
 * Runs whole texts through the chart check and compares the complete list of problems, so wording,
 * numbering and order are all pinned. The long messages are kept once as constants and each case
 * adds its own picture number. The month format is tested on its own at the end.
 */
#include "decisions/money_round/chart_blocks.h"

#include <gtest/gtest.h>

#include "codec/json_read.h"

namespace tavrin::decisions {
namespace {

using Problems = std::vector<std::string>;

std::string block(const std::string& json) {
  return "```qbl-chart\n" + json + "\n```\n";
}

// The ellipses must come out as the same UTF-8 bytes that the checker writes as escapes.
const std::string kNoCheck =
    "no `check`. Add `\"check\": {\"months\": [\"YYYY-MM\", \"YYYY-MM\"], \"spent\": …, \"came_in\": …}` "
    "with your "
    "script's totals for the picture's own months, or it is drawn as *not checked*";
const std::string kMonths = "`check.months` must be two months, `[\"YYYY-MM\", \"YYYY-MM\"]`, first and last";
const std::string kTotals = "`check` needs `spent` or `came_in` (or both), as numbers";

// Asks the JSON reader itself for its message, so the expected text follows the reader's wording
// and positions. If the input did parse, "parsed" would stand in the expected problem and the case
// would fail.
std::string reader_error(const std::string& json) {
  auto parsed = codec::parse_json(json);
  return parsed ? "parsed" : parsed.error().to_string();
}

TEST(ChartBlocksTest, Blocks) {
  const std::string good =
      R"({"type": "bars", "check": {"months": ["2026-01", "2026-12"], "spent": 1200.5}})";
  // The newline before the brace puts the error on the block's second line, so the body must be
  // rejoined unchanged for the reported position to agree.
  const std::string trailing = "{\"type\": \"bars\",\n}";
  struct Case {
    const char* name;
    std::string text;
    Problems want;
  };
  // Some cases fix less obvious outcomes. A faulty first block does not stop the second from being
  // checked, and an array as `check` counts as none. An open last block adds nothing, though the
  // closed one before it is still reported. Blanks around a fence are ignored, but further words
  // after qbl-chart make it an ordinary block.
  const Case cases[] = {
      {"no blocks", "# Spending\n```json\n{}\n```\n", {}},
      {"second lacks check",
       "# A\n" + block(good) + "text\n" + block(R"({"type": "bars"})"),
       {"picture 2: " + kNoCheck}},
      {"trailing comma, next block still checked",
       block(trailing) + block(R"({"check": []})"),
       {"picture 1: the block is not valid JSON (" + reader_error(trailing) + "), so it cannot be drawn",
        "picture 2: " + kNoCheck}},
      {"builtin false", block(R"({"builtin": false})"), {}},
      {"not an object", block("[1, 2]"), {"picture 1: " + kNoCheck}},
      {"three months, no totals",
       block(R"({"check": {"months": ["2026-01", "2026-02", "2026-03"], "spent": "12"}})"),
       {"picture 1: " + kMonths, "picture 1: " + kTotals}},
      {"month 13",
       block(R"({"check": {"months": ["2026-01", "2026-13"], "spent": 1}})"),
       {"picture 1: " + kMonths}},
      {"month 00",
       block(R"({"check": {"months": ["2026-00", "2026-01"], "spent": 1}})"),
       {"picture 1: " + kMonths}},
      {"a number",
       block(R"({"check": {"months": [202601, "2026-01"], "spent": 1}})"),
       {"picture 1: " + kMonths}},
      {"came_in is enough",
       block(R"({"check": {"months": ["2026-12", "2026-01"], "spent": "12", "came_in": 3}})"),
       {}},
      {"open last block",
       block(R"({"type": "bars"})") + "```qbl-chart\n{\"type\": \"bars\"}\n",
       {"picture 1: " + kNoCheck}},
      {"fence with blanks opens", "  ```qbl-chart  \n{}\n ``` \n", {"picture 1: " + kNoCheck}},
      {"fence with more text does not", "```qbl-chart extra\n{}\n```\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(check_chart_blocks(c.text), c.want) << c.name;
}

TEST(ChartBlocksTest, MonthTexts) {
  // Any four digits will do as a year, including 0000.
  for (const char* ok : {"2026-01", "0000-12", "9999-10"}) EXPECT_TRUE(valid_month_text(ok)) << ok;
  // Covers a month out of range, a part that is too short, blanks at either end, which are not
  // trimmed here, a wrong separator, a letter among the digits and empty text.
  for (const char* bad :
       {"2026-13", "2026-00", "2026-1", "26-01", " 2026-01", "2026-01 ", "2026/01", "2026-0a", ""})
    EXPECT_FALSE(valid_month_text(bad)) << bad;
}

}  // namespace
}  // namespace tavrin::decisions
