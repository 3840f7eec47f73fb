/*
 * Runs registry_year_bands against rows written straight into registry_items by SQL and checks the
 * bands, the log lines and the failures that come back. Each test fills the table through exec,
 * calls the query on the fixture's index_, and reads the result only after asserting that the call
 * succeeded. Log checks need a LogCapture alive before the query runs. Several tests change the
 * table between calls, so later expectations depend on the rows left by earlier steps.
 */
#include "services/registry_index/queries/year_bands.h"

#include <gtest/gtest.h>

#include "base/log_capture.h"
#include "codec/json_write.h"
#include "services/registry_index/queries/query_test_fixture.h"
#include "time/scoped_tz.h"

namespace tavrin::services {
namespace {

using YearBandsTest = testing::IndexQueryTest;

// Compared with total_assets to show that no dated item is lost or counted twice when late
// December weeks are folded together.
std::uint64_t week_total_sum(const YearBand& band) {
  std::uint64_t sum = 0;
  for (const auto& w : band.weeks) sum += w.total;
  return sum;
}

TEST_F(YearBandsTest, GroupsByUtcYearAndWeek) {
  // A zone far ahead of UTC: 31 December 23:30 UTC is already 2025 locally, and must stay 2024.
  timefmt::ScopedTz zone("Pacific/Auckland");
  // Five rows should land in 2024 and one in 2023. The time entry shares its timestamp with
  // jan.md, so counting it would raise both the 2024 total and week 1. The fractional captured_at
  // checks that a non-integer time still gets a year, date and week.
  exec(R"(INSERT INTO registry_items (file_path, item_type, status, captured_at) VALUES
    ('new-year.md', 'photo', 'done', 1704067200),        -- Mon 2024-01-01: week 1
    ('jan.md', 'video', 'pending', 1704283200),          -- Wed 2024-01-03: week 1
    ('dec16.md', 'photo', 'done', 1734350400),           -- Mon 2024-12-16: week 51
    ('dec23.md', 'photo', 'done', 1734955200),           -- Mon 2024-12-23: week 52
    ('eve.md', 'voice_memo', 'done', 1735687800),        -- Tue 2024-12-31 23:30: week 53
    ('time.json#entry-0', 'time_entry', 'done', 1704283200),
    ('undated.md', 'photo', 'done', NULL),
    ('summer.md', 'photo', 'done', 1686830400.7)        -- Thu 2023-06-15: week 24
  )");
  auto bands = registry_year_bands(index_, std::nullopt);
  ASSERT_TRUE(bands) << bands.error().to_string();
  ASSERT_EQ(bands->size(), 2u);

  const auto& y2024 = (*bands)[0];
  EXPECT_EQ(y2024.year, 2024);
  EXPECT_EQ(y2024.total_assets, 5u);
  // Four of five, because jan.md is pending.
  EXPECT_EQ(y2024.processed_assets, 4u);
  EXPECT_EQ(y2024.total_photos, 3u);
  EXPECT_EQ(y2024.total_videos, 1u);
  EXPECT_EQ(y2024.total_voice_memos, 1u);
  EXPECT_EQ(y2024.total_time_sessions, 0u);
  EXPECT_EQ(y2024.earliest_date, "2024-01-01");
  EXPECT_EQ(y2024.latest_date, "2024-12-31");
  EXPECT_EQ(y2024.currently_processing_month, std::nullopt);
  // An assertion rather than an expectation, since the checks below index up to entry 51.
  ASSERT_EQ(y2024.weeks.size(), 52u);
  // 2024 starts on a Monday, so "%W" gives it no days in week 0 and the first entry stays empty.
  EXPECT_EQ(y2024.weeks[0].total, 0u);
  EXPECT_EQ(y2024.weeks[1].total, 2u);
  EXPECT_EQ(y2024.weeks[1].videos, 1u);
  EXPECT_EQ(y2024.weeks[1].processed, 1u);
  // Weeks 52 and 53 join week 51, so every dated item has a week.
  EXPECT_EQ(y2024.weeks[51].total, 3u);
  EXPECT_EQ(y2024.weeks[51].photos, 2u);
  EXPECT_EQ(y2024.weeks[51].voice_memos, 1u);
  EXPECT_EQ(y2024.weeks[51].processed, 3u);
  // Here 2 in week 1 plus 3 in the last entry make 5.
  EXPECT_EQ(week_total_sum(y2024), y2024.total_assets);
  for (const auto& w : y2024.weeks) EXPECT_EQ(w.time_sessions, 0u);

  const auto& y2023 = (*bands)[1];
  EXPECT_EQ(y2023.year, 2023);
  EXPECT_EQ(y2023.total_assets, 1u);
  EXPECT_EQ(y2023.earliest_date, "2023-06-15");
  ASSERT_EQ(y2023.weeks.size(), 52u);
  EXPECT_EQ(y2023.weeks[24].total, 1u);
  EXPECT_EQ(week_total_sum(y2023), 1u);

  // The text checks pin field names and order as well as values. The June item sits in week 24, so
  // the first week is written out with zeros instead of being left out.
  auto json = codec::to_json_text(y2023);
  EXPECT_TRUE(json.starts_with(
      R"({"year":2023,"total_assets":1,"processed_assets":1,"total_photos":1,"total_videos":0,)"
      R"("total_voice_memos":0,"total_time_sessions":0,"earliest_date":"2023-06-15",)"
      R"("latest_date":"2023-06-15","weeks":[{"total":0,"photos":0,"videos":0,"voice_memos":0,)"
      R"("time_sessions":0,"processed":0},)"))
      << json;
  // An unset optional is written as null, not omitted.
  EXPECT_TRUE(json.ends_with(R"(],"currently_processing_month":null})")) << json;
}

TEST_F(YearBandsTest, IdentityFilterAndDiagnostic) {
  exec(R"(INSERT INTO registry_items (file_path, item_type, status, captured_at, identity_id) VALUES
    ('mine.md', 'photo', 'done', 1704067200, 'me'),
    ('mine-pending.md', 'photo', 'pending', NULL, 'me'),
    ('theirs.md', 'photo', 'done', 1672531200, 'partner'),
    ('nobody.md', 'video', 'done', 1640995200, NULL))");
  log::LogCapture logs;
  auto mine = registry_year_bands(index_, "me");
  ASSERT_TRUE(mine);
  ASSERT_EQ(mine->size(), 1u);
  EXPECT_EQ((*mine)[0].year, 2024);
  // The undated pending note counts in the diagnostic's total but yields no band: total=2 against
  // one item in 2024.
  EXPECT_TRUE(logs.contains(
      R"(Year bands diagnostic (account=Some("me")): total=2, with_date=1, done=1, done_with_date=1, pending=1)"));

  auto all = registry_year_bands(index_, std::nullopt);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].year, 2024);
  EXPECT_EQ((*all)[2].year, 2022);
  // Without an identity the row whose identity_id is NULL counts too, giving total=4 and bands for
  // 2024, 2023 and 2022.
  EXPECT_TRUE(logs.contains(
      "Year bands diagnostic (account=None): total=4, with_date=3, done=3, done_with_date=3, pending=1"));
  EXPECT_FALSE(logs.contains("YEAR BANDS BUG"));
  // The identity is matched as a plain value, quote included. No row carries it, so the call
  // succeeds with no bands.
  EXPECT_EQ(registry_year_bands(index_, "' OR 1=1 --").value().size(), 0u);
}

TEST_F(YearBandsTest, WarnsWhenDoneItemsAllLackDates) {
  for (int i = 0; i < 10; ++i)
    exec("INSERT INTO registry_items (file_path, item_type, status) VALUES ('u" + std::to_string(i) +
         ".md', 'photo', 'done')");
  {
    // This capture ends with its block; one spanning both calls would still hold the first warning
    // and defeat the later check for its absence.
    log::LogCapture logs;
    auto bands = registry_year_bands(index_, std::nullopt);
    ASSERT_TRUE(bands);
    EXPECT_TRUE(bands->empty());
    EXPECT_TRUE(
        logs.contains("WARN tavrin::services::registry_index: YEAR BANDS BUG: 10 items have "
                      "status='done' but all lack captured_at dates!"));
  }
  // A single dated item among the ten done ones is enough to silence the warning.
  exec("UPDATE registry_items SET captured_at = 1704067200 WHERE file_path = 'u0.md'");
  log::LogCapture logs;
  ASSERT_TRUE(registry_year_bands(index_, std::nullopt));
  EXPECT_FALSE(logs.contains("YEAR BANDS BUG"));
}

TEST_F(YearBandsTest, EmptyIndexAndFailures) {
  // The diagnostic's sums are NULL on an empty table; that must not fail the call.
  auto empty = registry_year_bands(index_, std::nullopt);
  ASSERT_TRUE(empty) << empty.error().to_string();
  EXPECT_TRUE(empty->empty());

  // Beyond the dates SQLite's date functions know, the year is NULL and the call fails.
  exec(
      "INSERT INTO registry_items (file_path, item_type, status, captured_at) VALUES "
      "('far.md', 'photo', 'done', 1000000000000000)");
  // One such row fails the whole query; it is not skipped.
  EXPECT_FALSE(registry_year_bands(index_, std::nullopt));

  exec("DROP TABLE registry_items");
  auto failed = registry_year_bands(index_, std::nullopt);
  ASSERT_FALSE(failed);
  // SQLite's own message reaches the caller unchanged.
  EXPECT_EQ(failed.error().to_string(), "no such table: registry_items");
}

}  // namespace
}  // namespace tavrin::services
