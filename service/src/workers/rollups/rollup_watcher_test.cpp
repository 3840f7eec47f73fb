/*
 * Checks the date helpers, the cutoffs of the four periods, whole scans over a temporary vault and
 * the text of the stubs. The local time is passed in through at(), so which periods are over does
 * not depend on the day the tests run. The scan tests put real files in a Vault, run
 * rollup_watcher_scan, then compare the counts and the files on disk; two of them scan again to
 * see what a second pass adds.
 */
#include "workers/rollups/rollup_watcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/files.h"
#include "testing/temp_dir.h"
#include "workers/rollups/rollup_notes.h"

using ::testing::HasSubstr;

namespace tavrin::workers::rollup_processor {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// The second member is seconds since local midnight: 3:59 becomes 14340, one minute short of the
// 14400 cutoff.
LocalNow at(int y, int m, int d, int hh, int mm) {
  return {Date{y, m, d}, hh * 3600 + mm * 60};
}

// Only names the two folders and creates neither, which the test without sources relies on.
struct Vault {
  testing::TempDir dir;
  fs::path registry() const { return dir.path() / "Registry"; }
  fs::path notes() const { return dir.path() / "Notes"; }
  // The content is a mere "x", since the date of a voice note comes from its file name.
  void voice(std::string_view stem) const {
    write_file(registry() / "voice" / (std::string(stem) + ".md"), "x");
  }
  bool has(std::string_view rel) const { return fs::exists(notes() / rel); }
};

// Most cases sit around New Year, where ISO year and calendar year part: 30 December 2024 is the
// Monday of week 1 of 2025, and 1 January 2021 is still in week 53 of 2020. Each is checked from
// day to week and from week back to its Monday.
TEST(RollupDatesTest, IsoWeeksAndTheirMondays) {
  struct Case {
    Date day;
    IsoWeek week;
    Date monday;
  };
  const Case cases[] = {
      {{2024, 12, 30}, {2025, 1}, {2024, 12, 30}}, {{2021, 1, 1}, {2020, 53}, {2020, 12, 28}},
      {{2024, 1, 15}, {2024, 3}, {2024, 1, 15}},   {{2024, 1, 21}, {2024, 3}, {2024, 1, 15}},
      {{2027, 1, 3}, {2026, 53}, {2026, 12, 28}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(iso_week_of(c.day), c.week) << ymd_text(c.day);
    EXPECT_EQ(iso_week_monday(c.week.year, c.week.week), c.monday) << ymd_text(c.day);
  }
  // ISO year 2024 has 52 weeks and numbering starts at 1, so neither call has a Monday to give.
  EXPECT_FALSE(iso_week_monday(2024, 53));
  EXPECT_FALSE(iso_week_monday(2024, 0));
  EXPECT_EQ(long_date_text({2024, 1, 15}), "Monday, January 15, 2024");
  EXPECT_EQ(weekday_date_text({2024, 1, 5}), "Friday, Jan 5");
}

TEST(RollupWatcherTest, StemsAndFolderNames) {
  EXPECT_EQ(date_from_file_stem("2024-01-15-0930-memo"), (Date{2024, 1, 15}));
  // One plus sign is cut from each field before it is read, and a single digit is enough for the
  // month.
  EXPECT_EQ(date_from_file_stem("+2024-+1-15"), (Date{2024, 1, 15}));
  // The third field is "15_memo", which is not a number as a whole.
  EXPECT_FALSE(date_from_file_stem("2024-01-15_memo"));
  // Each number is in its range, yet February 2024 ends on the 29th.
  EXPECT_FALSE(date_from_file_stem("2024-02-30-x"));
  EXPECT_EQ(parse_ymd_name("2024-1-5"), (Date{2024, 1, 5}));
  // The fourth field rules it out as a folder name; as a file stem the same text would give a
  // date.
  EXPECT_FALSE(parse_ymd_name("2024-01-15-old"));
}

// The rows at 03:59 and 04:00 pin the exact edge: 14340 seconds is still open, 14400 is over. Rows
// for periods further back show that the wait holds up only the one that has just ended.
TEST(RollupWatcherTest, PeriodsEndAtTheirCutoffs) {
  struct Case {
    const char* what;
    bool over;
    bool expected;
  };
  // Last day of ISO week 3, so that week's wait falls on Monday 22 January.
  const Date sunday{2024, 1, 21};
  const Case cases[] = {
      {"today is not over", is_day_complete({2024, 1, 15}, at(2024, 1, 15, 23, 59)), false},
      {"yesterday at 03:59", is_day_complete({2024, 1, 15}, at(2024, 1, 16, 3, 59)), false},
      {"yesterday at 04:00", is_day_complete({2024, 1, 15}, at(2024, 1, 16, 4, 0)), true},
      {"two days ago before 04:00", is_day_complete({2024, 1, 14}, at(2024, 1, 16, 0, 0)), true},
      {"future day", is_day_complete({2025, 1, 1}, at(2024, 1, 16, 12, 0)), false},
      {"week on Monday 03:59", is_week_complete(iso_week_of(sunday), at(2024, 1, 22, 3, 59)), false},
      {"week on Monday 04:00", is_week_complete(iso_week_of(sunday), at(2024, 1, 22, 4, 0)), true},
      {"last ISO week at Monday 00:00", is_week_complete({2024, 52}, at(2024, 12, 30, 0, 0)), true},
      {"week two weeks back on Monday", is_week_complete({2024, 2}, at(2024, 1, 22, 0, 0)), true},
      {"December at 00:00 on 1 January", is_month_complete(2024, 12, at(2025, 1, 1, 0, 0)), true},
      {"month on the 1st at 03:59", is_month_complete(2024, 1, at(2024, 2, 1, 3, 59)), false},
      {"month on the 1st at 04:00", is_month_complete(2024, 1, at(2024, 2, 1, 4, 0)), true},
      {"month two back on the 1st", is_month_complete(2024, 1, at(2024, 3, 1, 0, 0)), true},
      {"year at 03:59 on 1 January", is_year_complete(2024, at(2025, 1, 1, 3, 59)), false},
      {"year at 04:00 on 1 January", is_year_complete(2024, at(2025, 1, 1, 4, 0)), true},
  };
  // The answers were computed while the table was built; `what` names the row that failed.
  for (const auto& c : cases) EXPECT_EQ(c.over, c.expected) << c.what;
}

// Missing source folders are no error. The scan returns before it reaches the writing step, so no
// "life" folder appears.
TEST(RollupWatcherTest, NoSourcesCreateNothing) {
  Vault v;
  auto stats = rollup_watcher_scan(v.registry(), v.notes(), at(2024, 6, 1, 12, 0));
  ASSERT_TRUE(stats) << stats.error().to_string();
  EXPECT_EQ(*stats, RollupScanStats{});
  EXPECT_FALSE(fs::exists(v.notes() / "life"));
}

// The four January dates lie in ISO week 3 and the clock stands at the first minute that week is
// over, Monday 04:00. The week stub is offered four times and written once.
TEST(RollupWatcherTest, OneWeekNoteForFourDatesAndExistingNotesStay) {
  Vault v;
  for (auto stem : {"2024-01-15-a", "2024-01-16-b", "2024-01-17-c", "2025-06-01-future"}) v.voice(stem);
  // An identity's own voice folder counts as well.
  write_file(v.registry() / "ana-personal/voice/2024/01/2024-01-18-d.md", "x");
  // A note with other text here and a folder named 17.md below: both block their stub, as anything
  // at the path counts as existing.
  write_file(v.notes() / "life/days/2024/01/16.md", "mine");
  fs::create_directories(v.notes() / "life/days/2024/01/17.md");
  auto stats = rollup_watcher_scan(v.registry(), v.notes(), at(2024, 1, 22, 4, 0));
  ASSERT_TRUE(stats) << stats.error().to_string();
  // The 15th and the 18th: the 16th and 17th are taken, and 1 June 2025 lies ahead. With the one
  // week note that makes 3; January and the year 2024 are still open.
  EXPECT_EQ(stats->days_created, 2u);
  EXPECT_EQ(stats->weeks_created, 1u);
  EXPECT_EQ(stats->months_created, 0u);
  EXPECT_EQ(stats->years_created, 0u);
  EXPECT_EQ(stats->total_created, 3u);
  EXPECT_EQ(read_file(v.notes() / "life/days/2024/01/16.md"), "mine");
  EXPECT_TRUE(v.has("life/days/2024/01/15.md"));
  EXPECT_TRUE(v.has("life/days/2024/01/18.md"));
  EXPECT_FALSE(v.has("life/days/2025/06/01.md"));
  // Compared in two parts, up to created_at and from the closing fence on, because the time
  // between them comes from the real clock.
  const auto week = read_file(v.notes() / "life/weeks/2024/W03.md");
  EXPECT_TRUE(
      week.starts_with("---\ntype: weekly-rollup\nweek: 3\nyear: 2024\ndate_start: 2024-01-15\n"
                       "date_end: 2024-01-21\nperiod: week\nrollup_status: pending\n"
                       "rollup_version: static-v1\nlock: null\ncreated_at: "))
      << week;
  EXPECT_TRUE(
      week.ends_with("---\n\n# Week 3, 2024 (Jan 15 - Jan 21)\n\n"
                     "<!-- Content will be generated by Rollup Processor -->\n"))
      << week;
  // With the same clock and files each stub finds its path taken.
  auto again = rollup_watcher_scan(v.registry(), v.notes(), at(2024, 1, 22, 4, 0));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->total_created, 0u);
}

TEST(RollupWatcherTest, PhotoDatesParsedFoldersAndYearEnd) {
  Vault v;
  // Counts as 31 December, the date as written, although the same instant is 04:30 on 1 January in
  // UTC.
  write_file(v.registry() / "photos/p.md", "---\ncreated_at: 2024-12-31T23:30:00-05:00\n---\nbody\n");
  // Gives no date and must not stop the scan.
  write_file(v.registry() / "photos/bad.md", "no frontmatter");
  // A FIFO named as a note is passed over, not waited on.
  ASSERT_EQ(::mkfifo((v.registry() / "photos/pipe.md").c_str(), 0600), 0);
  // Of the three entries only this one gives a date: the next has a fourth field in its name, and
  // the last is a file, not a folder.
  fs::create_directories(v.notes() / "parsed-time-logs/2024-12-30");
  fs::create_directories(v.notes() / "parsed-time-logs/2024-12-29-old");
  write_file(v.notes() / "parsed-time-logs/2024-12-28", "a file");
  auto stats = rollup_watcher_scan(v.registry(), v.notes(), at(2025, 1, 1, 0, 0));
  ASSERT_TRUE(stats) << stats.error().to_string();
  // 30 December is over; the 31st waits for 04:00; December is over at midnight; the year and
  // ISO week 1 of 2025 are not.
  EXPECT_TRUE(v.has("life/days/2024/12/30.md"));
  EXPECT_FALSE(v.has("life/days/2024/12/31.md"));
  EXPECT_FALSE(v.has("life/days/2024/12/29.md"));
  EXPECT_FALSE(v.has("life/days/2024/12/28.md"));
  EXPECT_TRUE(v.has("life/months/2024/12.md"));
  EXPECT_FALSE(v.has("life/years/2024.md"));
  EXPECT_FALSE(v.has("life/weeks/2025/W01.md"));
  // The daily note for the 30th and the monthly note for December.
  EXPECT_EQ(stats->total_created, 2u);
  // Four hours later the same vault gains what was waiting: the note for the 31st and the one for
  // the year.
  ASSERT_TRUE(rollup_watcher_scan(v.registry(), v.notes(), at(2025, 1, 1, 4, 0)));
  EXPECT_TRUE(v.has("life/days/2024/12/31.md"));
  EXPECT_TRUE(v.has("life/years/2024.md"));
  const auto year = read_file(v.notes() / "life/years/2024.md");
  EXPECT_THAT(year, HasSubstr("date_start: 2024-01-01\ndate_end: 2024-12-31\n")) << year;
  EXPECT_TRUE(year.ends_with("# 2024\n\n<!-- Content will be generated by Rollup Processor -->\n"));
  const auto month = read_file(v.notes() / "life/months/2024/12.md");
  EXPECT_THAT(month, HasSubstr("# December 2024\n"));
}

TEST(RollupNotesTest, LockIdAndDayStub) {
  // An empty first part still leaves its colon.
  EXPECT_EQ(rollup_lock_id_for("", 42, 1700000000), ":42:1700000000");
  // created_at is handed in here, so the whole text can be compared.
  auto stub = day_stub({2024, 1, 15}, "2024-01-16T04:00:00+00:00");
  ASSERT_TRUE(stub);
  EXPECT_EQ(stub->relative_path, "life/days/2024/01/15.md");
  EXPECT_EQ(
      stub->text,
      "---\ntype: daily-rollup\ndate: 2024-01-15\nperiod: day\nrollup_status: pending\n"
      "rollup_version: static-v1\nlock: null\ncreated_at: 2024-01-16T04:00:00+00:00\n---\n\n"
      "# Daily Entry - Monday, January 15, 2024\n\n<!-- Content will be generated by Rollup Processor -->\n");
}

}  // namespace
}  // namespace tavrin::workers::rollup_processor
