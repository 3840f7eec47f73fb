/*
 * Pins the JSON form of the period-close records: exact text on writing, and small literals,
 * malformed ones included, on reading.
 */
#include "services/registry_index/queries/period_close_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "codec/json_read.h"
#include "codec/json_write.h"

using ::testing::HasSubstr;

namespace tavrin::services {
namespace {

TEST(PeriodCloseRecords, RunSummaryLeavesOutEmptyOptionalKeys) {
  RunSummary bare;
  bare.period = "2026-05";
  // Unset status, phase, current_activity and times are written as null, while unset books and
  // closed_via and an empty interruptions list lose their keys.
  EXPECT_EQ(codec::to_json_text(bare),
            R"({"period":"2026-05","status":null,"phase":null,"current_activity":null,"started_at":null,)"
            R"("updated_at":null})");
  RunSummary full;
  full.period = "2026-Q2";
  full.books = "acme";
  full.status = "closed";
  full.closed_via = "round";
  full.interruptions = {{"a", "b"}};
  auto text = codec::to_json_text(full);
  EXPECT_THAT(text, HasSubstr(R"("books":"acme")"));
  EXPECT_THAT(text, HasSubstr(R"("closed_via":"round","interruptions":[{"started":"a","stopped":"b"}])"))
      << text;
}

TEST(PeriodCloseRecords, InterruptionsReadFromObjectsOrPairs) {
  // The first element has its keys in reverse order; the second is read by position, so "d" is
  // stopped.
  auto list =
      codec::from_json_text<std::vector<Interruption>>(R"([{"stopped":"b","started":"a"},["c","d"]])");
  ASSERT_TRUE(list) << list.error().to_string();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].started, "a");
  EXPECT_EQ((*list)[1].stopped, "d");
  // A missing stopped is an error, not an empty string, and a repeated key is refused rather than
  // letting either value win.
  EXPECT_FALSE(codec::from_json_text<Interruption>(R"({"started":"a"})"));
  EXPECT_FALSE(codec::from_json_text<Interruption>(R"({"started":"a","started":"b","stopped":"c"})"));
}

TEST(PeriodCloseRecords, RoundDestinationNeedsOnePeriod) {
  auto ok = codec::from_json_text<RoundDestination>(R"({"period":"2026-05","books":"acme"})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->books, "acme");
  EXPECT_FALSE(ok->status);
  // books and status may be missing, but period must be there exactly once.
  EXPECT_FALSE(codec::from_json_text<RoundDestination>(R"({"books":"acme"})"));
  EXPECT_FALSE(codec::from_json_text<RoundDestination>(R"({"period":"a","period":"b"})"));
}

}  // namespace
}  // namespace tavrin::services
