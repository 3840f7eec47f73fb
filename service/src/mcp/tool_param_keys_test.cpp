/*
 * Checks identify_key on hand-picked keys, then checks the six key lists against the parameter
 * records they mirror. The second check runs a record's describe() over a collector that notes the
 * key of every field handed to it, and compares that sequence with the list. A field added,
 * renamed or moved in a record but not in its list fails there.
 */
#include "mcp/tool_param_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcp/period_close_tool_params.h"
#include "mcp/question_tool_params.h"

namespace tavrin::mcp {
namespace {

TEST(ToolParamKeysTest, WholeCaseSensitiveMatchElseSkip) {
  struct Case {
    std::span<const std::string_view> keys;
    std::string_view key;
    std::optional<std::size_t> want;
  };
  // Positions count from 0, so "allocation", the last of 19 keys, is 18. "Period" and "period "
  // miss because the comparison is byte for byte, with no case folding or trimming.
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

// The key lists stand for the records' own fields: same names, same order.
struct RecordKeyCollector {
  std::vector<std::string_view> keys;
  void record(std::string_view) {}
  template <class F>
  void operator()(const F& field) {
    // Stores a view, not a copy: the text behind the key must outlive the scratch record, which is
    // gone once record_keys returns.
    keys.push_back(field.key);
  }
};

template <class R>
std::vector<std::string_view> record_keys() {
  RecordKeyCollector collect;
  R scratch{};
  // Only keys are read, so a value-initialized record will do.
  describe(collect, scratch);
  return collect.keys;
}

// std::span has no operator==, hence the vector.
std::vector<std::string_view> listed_keys(std::span<const std::string_view> keys) {
  return {keys.begin(), keys.end()};
}

TEST(ToolParamKeysTest, ListsMatchTheRecords) {
  EXPECT_EQ(listed_keys(kPeriodCloseRoundParamsKeys), record_keys<PeriodCloseRoundParams>());
  EXPECT_EQ(listed_keys(kPeriodCloseMarkSentParamsKeys), record_keys<PeriodCloseMarkSentParams>());
  EXPECT_EQ(listed_keys(kPeriodCloseSetPhaseParamsKeys), record_keys<PeriodCloseSetPhaseParams>());
  EXPECT_EQ(listed_keys(kPeriodCloseUpsertMaterialParamsKeys),
            record_keys<PeriodCloseUpsertMaterialParams>());
  EXPECT_EQ(listed_keys(kPeriodCloseUpsertDeliverableParamsKeys),
            record_keys<PeriodCloseUpsertDeliverableParams>());
  EXPECT_EQ(listed_keys(kSubmitBugReportParamsKeys), record_keys<SubmitBugReportParams>());
}

}  // namespace
}  // namespace tavrin::mcp
