/*
 * Runs identify_key over the key lists of several tools and checks that it gives the key's
 * zero-based position, or nullopt when the list has no key spelled exactly so. The expected
 * numbers therefore also pin the order of each list at the places tested.
 */
#include "mcp/tool_param_keys.h"

#include <gtest/gtest.h>

namespace tavrin::mcp {
namespace {

TEST(ToolParamKeysTest, WholeCaseSensitiveMatchElseSkip) {
  struct Case {
    std::span<const std::string_view> keys;
    std::string_view key;
    std::optional<std::size_t> want;
  };
  // A key found in first place gives 0, which must stay distinct from nullopt, the answer for no
  // match.
  const Case cases[] = {
      {kPeriodCloseMarkSentParamsKeys, "period", 0},
      {kPeriodCloseMarkSentParamsKeys, "current_activity", 3},
      {kPeriodCloseMarkSentParamsKeys, "note", std::nullopt},
      {kPeriodCloseMarkSentParamsKeys, "Period", std::nullopt},
      {kPeriodCloseMarkSentParamsKeys, "period ", std::nullopt},
      {kPeriodCloseMarkSentParamsKeys, "", std::nullopt},
      {kPeriodCloseUpsertMaterialParamsKeys, "allocation", 18},
      {kPeriodCloseUpsertDeliverableParamsKeys, "sort_order", 6},
      {kPeriodCloseSetPhaseParamsKeys, "accountant", 5},
      {kPeriodCloseRoundParamsKeys, "produced", 5},
      {kSubmitBugReportParamsKeys, "follows_report", 4},
      {kSubmitBugReportParamsKeys, "reporter", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(identify_key(c.keys, c.key), c.want) << c.key;
}

}  // namespace
}  // namespace tavrin::mcp
