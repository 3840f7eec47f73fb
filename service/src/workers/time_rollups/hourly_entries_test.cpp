/*
 * Writes data.json files into a temporary folder, collects them and compares the hourly slices
 * with expected ones. The helpers for input and expected values share the default names c, p and
 * k, so a test spells out only what it varies. A stamp marks the end of the work in UTC and the
 * hours run back from it. Slices fall on the machine's local clock hours, so tests that compare
 * hours set TZ before collecting. Log capture likewise starts before the call whose messages are
 * checked.
 */
#include "workers/time_rollups/hourly_entries.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "base/log.h"
#include "testing/files.h"
#include "testing/log_lines.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "utils/async/block_on.h"

namespace tavrin::workers::time_rollups {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The stamp places the work. The date is still needed: an entry whose date can't be read gives
// nothing, and a stamp without a readable date, such as "d 10:00", falls back on it.
json entry(std::string date, double hours, std::string stamp) {
  return json{{"date", date},  {"hours", hours}, {"gmtTimestamp", stamp},
              {"client", "c"}, {"project", "p"}, {"category", "k"}};
}

void write_data(const fs::path& file, const json& entries, std::optional<double> factor = std::nullopt) {
  json meta{{"sourceHash", "h"}, {"parseStatus", "ok"}};
  // Without a factor the key is left out, not written as null: a missing factor makes reported
  // minutes equal tracked ones, while a null one makes the whole file fail to parse.
  if (factor) meta["reportingFactor"] = *factor;
  fs::create_directories(file.parent_path());
  testing::write_file(file, json{{"metadata", meta}, {"entries", entries}}.dump());
}

HourlyEntry hourly(timefmt::Date d, std::uint32_t hour, double tracked, double reported, std::uint64_t count,
                   std::string client = "c", std::string project = "p", std::string category = "k") {
  // The values follow the member order of HourlyEntry. Neighbours of the same type, such as
  // tracked and reported minutes, would still compile if swapped.
  return {d, hour, client, project, category, tracked, reported, count};
}

// Early March comes before summer time starts in Europe, so Helsinki is two hours ahead of UTC on
// this day.
constexpr timefmt::Date kDay{2024, 3, 5};

// One data file's entries array and the slices it must give, in sorted order; an empty list means
// that the entries are dropped.
struct SliceCase {
  const char* name;
  json entries;
  std::vector<HourlyEntry> want;
};

TEST(HourlyEntries, SlicesEachEntryIntoTheLocalClockHoursItWasWorked) {
  tavrin::testing::ScopedEnv utc("TZ", "UTC");
  constexpr timefmt::Date kDayBefore{2024, 3, 4}, kDayAfter{2024, 3, 6};
  // 1.5 hours ending at 10:30 began at 09:00, which gives 60 minutes in hour 9 and 30 in hour 10.
  // The entry counts once in each hour it touches, so adding up entry_count over hours can exceed
  // the number of entries. Work ending exactly at 10:00 leaves no slice in hour 10.
  const std::vector<SliceCase> cases = {
      {"ends 10:30",
       json::array({entry("2024-03-05", 1.5, "2024-03-05 10:30")}),
       {hourly(kDay, 9, 60, 60, 1), hourly(kDay, 10, 30, 30, 1)}},
      {"ends 10:10",
       json::array({entry("2024-03-05", 0.5, "2024-03-05 10:10")}),
       {hourly(kDay, 9, 20, 20, 1), hourly(kDay, 10, 10, 10, 1)}},
      // Work that began the evening before stays on that evening.
      {"crosses midnight",
       json::array({entry("2024-03-05", 1.5, "2024-03-05 00:30")}),
       {hourly(kDayBefore, 23, 60, 60, 1), hourly(kDay, 0, 30, 30, 1)}},
      {"written past 24:00",
       json::array({entry("2024-03-05", 2, "2024-03-05 25:00")}),
       {hourly(kDay, 23, 60, 60, 1), hourly(kDayAfter, 0, 60, 60, 1)}},
      {"seconds ignored, plus sign",
       json::array({entry("2024-03-05", 0.25, "x +14:+30:00")}),
       {hourly(kDay, 14, 15, 15, 1)}},
      {"no blank", json::array({entry("2024-03-05", 1, "2024-03-05T10:30:00Z")}), {}},
      {"two blanks", json::array({entry("2024-03-05", 1, "2024-03-05  10:30")}), {}},
      {"no colon", json::array({entry("2024-03-05", 1, "2024-03-05 1030")}), {}},
      {"minus sign", json::array({entry("2024-03-05", 1, "2024-03-05 -1:30")}), {}},
      {"no hours",
       json::array({entry("2024-03-05", 0, "2024-03-05 10:30"), entry("2024-03-05", -1, "2024-03-05 10:30")}),
       {}},
      {"no timestamp", json::array({json{{"date", "2024-03-05"}, {"hours", 1}, {"client", "c"}}}), {}},
      {"two entries summed",
       json::array(
           {entry("2024-03-05", 0.5, "2024-03-05 10:30"), entry("2024-03-05", 0.25, "2024-03-05 10:50")}),
       {hourly(kDay, 10, 45, 45, 2)}},
      {"defaults",
       json::array(
           {json{{"date", "2024-03-05"}, {"hours", 1}, {"gmtTimestamp", "d 10:00"}, {"client", nullptr}}}),
       {hourly(kDay, 9, 60, 60, 1, "unknown", "unknown", "uncategorized")}},
      {"empty name kept",
       json::array({json{{"date", "2024-03-05"}, {"hours", 1}, {"gmtTimestamp", "d 10:00"}, {"client", ""}}}),
       {hourly(kDay, 9, 60, 60, 1, "", "unknown", "uncategorized")}},
      {"date not read", json::array({entry("05.03.2024", 1, "2024-03-05 10:00")}), {}},
      // The booking date of early work is the day before; the hours follow the day they were worked.
      {"worked day, not booking date",
       json::array({entry("2024-03-05", 1, "2024-03-06 02:00")}),
       {hourly(kDayAfter, 1, 60, 60, 1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, as files left by an earlier one would be collected too.
    testing::TempDir dir;
    write_data(dir / "parsed-time-logs/a/data.json", c.entries);
    // Minutes are compared exactly, without tolerance, so the cases use hours such as 0.25 or 1.5
    // that binary floating point holds exactly.
    EXPECT_EQ(collect_hourly_entries_blocking(dir.path()), c.want);
  }
}

// 07:00-17:00 worked in Helsinki (UTC+2 in March) is written 15:00 UTC: its hours are 07 to 16
// local; evening work to 23:30 local (21:30 UTC) stays on its own evening.
TEST(HourlyEntries, HoursFollowTheMachinesZone) {
  tavrin::testing::ScopedEnv helsinki("TZ", "Europe/Helsinki");
  testing::TempDir dir;
  write_data(dir / "parsed-time-logs/a/data.json",
             json::array({entry("2024-03-05", 10, "2024-03-05 15:00"),
                          entry("2024-03-05", 1.5, "2024-03-05 21:30")}));
  std::vector<HourlyEntry> want;
  for (std::uint32_t h = 7; h < 17; ++h) want.push_back(hourly(kDay, h, 60, 60, 1));
  // 1.5 hours back from 23:30 local is 22:00: a full hour 22, then half of hour 23.
  want.push_back(hourly(kDay, 22, 60, 60, 1));
  want.push_back(hourly(kDay, 23, 30, 30, 1));
  EXPECT_EQ(collect_hourly_entries_blocking(dir.path()), want);
}

TEST(HourlyEntries, FilesStayApartAndUseTheirOwnFactor) {
  tavrin::testing::ScopedEnv utc("TZ", "UTC");
  testing::TempDir dir;
  // Written before a, so the expected order can't come from the order of writing. The factor 0.5
  // turns 60 tracked minutes into 30 reported.
  write_data(dir / "parsed-time-logs/b/data.json", json::array({entry("2024-03-05", 1, "2024-03-05 10:00")}),
             0.5);
  write_data(dir / "parsed-time-logs/a/data.json",
             json::array({entry("2024-03-05", 0.5, "2024-03-05 10:00")}));
  // A breadcrumb file in the same tree has no timestamps and no factor: it adds nothing.
  testing::write_file(
      dir / "parsed-time-logs/breadcrumb-x/data.json",
      R"({"metadata":{"sourceHash":"s","parseStatus":"ok","timestamp":"t","sourcePath":"p","itemType":"breadcrumb"},)"
      R"("entries":[{"date":"2024-03-05","hours":1,"source":"x"}]})");
  // Not read: below a "data" folder at any depth, a name in other case, and an unreadable file.
  write_data(dir / "parsed-time-logs/data/data.json", json::array({entry("2024-03-05", 1, "d 10:00")}));
  write_data(dir / "parsed-time-logs/x/data/y/data.json", json::array({entry("2024-03-05", 1, "d 10:00")}));
  write_data(dir / "parsed-time-logs/z/Data.json", json::array({entry("2024-03-05", 1, "d 10:00")}));
  testing::write_file(
      dir / "parsed-time-logs/c/data.json",
      R"({"metadata":{"sourceHash":"s","parseStatus":"ok","reportingFactor":null},"entries":[]})");
  log::set_filter("debug");
  testing::LogLines lines("tavrin::workers::time_rollups", log::Level::debug);
  // Path order decides the order of equal keys: a before b.
  EXPECT_EQ(collect_hourly_entries_blocking(dir.path()),
            (std::vector<HourlyEntry>{hourly(kDay, 9, 30, 30, 1), hourly(kDay, 9, 60, 30, 1)}));
  auto seen = lines.lines();
  // Stops the test here on a wrong count, since the checks below index into the list. Two lines
  // also mean that the breadcrumb file and the passed-over files log nothing.
  ASSERT_EQ(seen.size(), 2u);
  // Only the start is compared; the text after the path is the reason for the failure.
  EXPECT_TRUE(
      seen[0].starts_with("Failed to parse " + (dir / "parsed-time-logs/c/data.json").string() + ": "));
  EXPECT_EQ(seen[1], "Found 2 hourly data entries from data.json files");
}

// One-hour entries ending on the hour land in the hour before: 12:00 gives 11. The entry of 6
// March is written first and has the lowest hour, 7, yet must come last, because date ranks above
// hour.
TEST(HourlyEntries, SortsByDateHourAndNames) {
  tavrin::testing::ScopedEnv utc("TZ", "UTC");
  testing::TempDir dir;
  write_data(
      dir / "parsed-time-logs/a/data.json",
      json::array({entry("2024-03-06", 1, "d 08:00"), entry("2024-03-05", 1, "d 12:00"),
                   json{{"date", "2024-03-05"}, {"hours", 1}, {"gmtTimestamp", "d 12:00"}, {"client", "B"}},
                   entry("2024-03-05", 1, "d 09:00")}));
  auto got = collect_hourly_entries_blocking(dir.path());
  std::vector<std::pair<std::string, std::uint32_t>> order;
  for (const auto& e : got) order.emplace_back(e.client, e.hour);
  EXPECT_EQ(order,
            (std::vector<std::pair<std::string, std::uint32_t>>{{"c", 8}, {"B", 11}, {"c", 11}, {"c", 7}}));
  EXPECT_EQ(got.back().date, (timefmt::Date{2024, 3, 6}));
}

TEST(HourlyEntries, MissingInputFolderGivesNothing) {
  testing::TempDir dir;
  testing::LogLines lines("tavrin::workers::time_rollups", log::Level::debug);
  // Goes through the awaitable version, while the other tests call the blocking one directly.
  utils::Runtime rt(1);
  EXPECT_TRUE(utils::block_on(rt, collect_hourly_entries(dir.path())).empty());
  // The whole log is compared: a missing folder gives this one line and no "Found 0" message after
  // it.
  EXPECT_EQ(lines.lines(), std::vector<std::string>{"Parsed time logs directory not found"});
}

}  // namespace
}  // namespace tavrin::workers::time_rollups
