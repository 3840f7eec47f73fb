/*
 * Runs the whole rollup over temporary notes folders and compares the stored files and the written
 * and unchanged counts with fixed expectations. The helpers write data.json files, a run turns
 * them into rollups, and the tests read these back; several then change the logs and run again to
 * see which files follow. The last two tests cover the memory shared between runs and the files of
 * the service's own parser.
 */
#include "workers/time_rollups/time_rollups.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>
#include <map>
#include <string>

#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/async/block_on.h"
#include "utils/time_logs/time_log_batch.h"

using ::testing::HasSubstr;

namespace tavrin::workers::time_rollups {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// `clock` is the end of the work and `hours` reach back from it: 1.5 hours at 10:30 start at 09:00
// and give 60 minutes in hour 9 and 30 in hour 10.
json log_entry(std::string date, double hours, std::string clock, std::string client = "c",
               std::string project = "p") {
  return json{{"date", date},     {"hours", hours},     {"gmtTimestamp", date + " " + clock},
              {"client", client}, {"project", project}, {"category", "k"}};
}

// Each log has its own folder, and writing the same log again replaces its entries. `factor`
// scales the reported time only: half an hour with factor 2 is 30 tracked and 60 reported minutes.
void write_log(const fs::path& notes, const std::string& log, const json& entries, double factor = 1.0) {
  const fs::path file = notes / "parsed-time-logs" / log / "data.json";
  fs::create_directories(file.parent_path());
  testing::write_file(
      file, json{{"metadata", {{"sourceHash", "h"}, {"parseStatus", "ok"}, {"reportingFactor", factor}}},
                 {"entries", entries}}
                .dump());
}

class TimeRollups : public ::testing::Test {
 protected:
  Result<RollupCounts> run() { return utils::block_on(rt_, run_time_rollups(notes_.path())); }
  std::string rollup(const std::string& name) { return testing::read_file(rollups() / name); }
  fs::path rollups() const { return notes_.path() / "life/time-tracking-rollups"; }
  // A file stored again with the same bytes would still get a new time, so these maps show
  // rewrites that comparing texts would miss.
  std::map<fs::path, fs::file_time_type> mtimes() const {
    std::map<fs::path, fs::file_time_type> out;
    for (const auto& e : fs::recursive_directory_iterator(rollups()))
      if (e.is_regular_file()) out[e.path()] = e.last_write_time();
    return out;
  }

  // Members are destroyed in reverse order, so the runtime ends before the folder object its jobs
  // work in.
  testing::TempDir notes_;
  utils::Runtime rt_{2};
};

// Log a: the 90-minute day, year-end weeks, 7.5 and 22.5 minutes; log b: a second file on the
// same key as a's 2024-01-02 entry, with factor 2.
void write_year_fixture(const fs::path& notes) {
  // The year-end dates separate ISO weeks from calendar years: 2024-12-30 and 2025-01-01 share
  // week 1 of 2025, while 2027-01-01 still belongs to week 53 of 2026. The six dates therefore
  // fall into four weeks, five months and three years.
  write_log(notes, "a",
            json::array({log_entry("2024-03-05", 1.5, "10:30"), log_entry("2024-03-06", 0.375, "11:00"),
                         log_entry("2024-01-02", 0.5, "10:00"), log_entry("2024-12-30", 1, "10:00"),
                         log_entry("2025-01-01", 0.25, "10:00"), log_entry("2027-01-01", 0.125, "10:00")}));
  write_log(notes, "b", json::array({log_entry("2024-01-02", 0.5, "10:00")}), 2.0);
}

TEST_F(TimeRollups, WritesTheCalendarFilesAndLeavesThemAloneWhenNothingChanged) {
  write_year_fixture(notes_.path());
  EXPECT_EQ(run(), (RollupCounts{30, 0}));  // 6 days x 2, 4 weeks, 5 months, 3 years x 2, 3 pivots

  // By-week files are named by ISO year, but by-year files group by calendar year and then by week
  // number. So 2024-12-30 counts under week 1 of 2024: 60 + 60 = 120 tracked and 90 + 60 = 150
  // reported minutes, from 3 entries. week_start is the first day with entries, here Tuesday
  // 2024-01-02, while month_start is the first of the month. The two equal keys of 2024-01-02 stay
  // separate rows by day and merge into one by week. CSV texts end without a line break, notes
  // with one.
  const std::map<std::string, std::string> golden = {
      {"by-day/2024-03-05.csv",
       "date,hour,client,project,category,tracked_mins,reported_mins,entry_count\n"
       "2024-03-05,9,c,p,k,60.0,60.0,1\n2024-03-05,10,c,p,k,30.0,30.0,1"},
      {"by-day/2024-03-05.md",
       "---\ntype: time-rollup-day\ndate: \"2024-03-05\"\ntracked_mins: 90.0\nreported_mins: 90.0\n"
       "tracked_hours: 1.50\nreported_hours: 1.50\nentry_count: 2\n---\n\n# Time Rollup: 2024-03-05\n\n"
       "**Total Tracked:** 90.0 minutes (1.50 hours)\n**Total Reported:** 90.0 minutes (1.50 hours)\n\n"
       "## By Hour\n\n| Hour | Client | Project | Category | Tracked | Reported |\n"
       "|------|--------|---------|----------|---------|----------|\n"
       "| 09:00 | c | p | k | 60m | 60m |\n| 10:00 | c | p | k | 30m | 30m |\n"},
      {"by-day/2024-01-02.csv",
       "date,hour,client,project,category,tracked_mins,reported_mins,entry_count\n"
       "2024-01-02,9,c,p,k,30.0,30.0,1\n2024-01-02,9,c,p,k,30.0,60.0,1"},
      {"by-week/2024-W01.csv",
       "date,day_of_week,client,project,category,tracked_mins,reported_mins,entry_count\n"
       "2024-01-02,Tue,c,p,k,60.0,90.0,2"},
      {"by-week/2024-W10.csv",
       "date,day_of_week,client,project,category,tracked_mins,reported_mins,entry_count\n"
       "2024-03-05,Tue,c,p,k,90.0,90.0,2\n2024-03-06,Wed,c,p,k,22.5,22.5,1"},
      {"by-week/2025-W01.csv",
       "date,day_of_week,client,project,category,tracked_mins,reported_mins,entry_count\n"
       "2024-12-30,Mon,c,p,k,60.0,60.0,1\n2025-01-01,Wed,c,p,k,15.0,15.0,1"},
      {"by-week/2026-W53.csv",
       "date,day_of_week,client,project,category,tracked_mins,reported_mins,entry_count\n"
       "2027-01-01,Fri,c,p,k,7.5,7.5,1"},
      {"by-month/2024-12.csv",
       "date,day_of_week,client,project,category,tracked_mins,reported_mins,entry_count\n"
       "2024-12-30,Mon,c,p,k,60.0,60.0,1"},
      {"by-year/2024-weekly.csv",
       "year,week,week_start,client,project,category,tracked_mins,reported_mins,entry_count\n"
       "2024,1,2024-01-02,c,p,k,120.0,150.0,3\n2024,10,2024-03-05,c,p,k,112.5,112.5,3"},
      {"by-year/2024-monthly.csv",
       "year,month,month_start,client,project,category,tracked_mins,reported_mins,entry_count\n"
       "2024,1,2024-01-01,c,p,k,60.0,90.0,2\n2024,3,2024-03-01,c,p,k,112.5,112.5,3\n"
       "2024,12,2024-12-01,c,p,k,60.0,60.0,1"},
      {"by-year/2025-weekly.csv",
       "year,week,week_start,client,project,category,tracked_mins,reported_mins,entry_count\n"
       "2025,1,2025-01-01,c,p,k,15.0,15.0,1"},
      {"by-year/2027-weekly.csv",
       "year,week,week_start,client,project,category,tracked_mins,reported_mins,entry_count\n"
       "2027,53,2027-01-01,c,p,k,7.5,7.5,1"},
  };
  for (const auto& [name, text] : golden) EXPECT_EQ(rollup(name), text) << name;
  // Fixed decimals round ties to even: 7.5 minutes show as 8m, 22.5 as 22m.
  EXPECT_TRUE(rollup("by-day/2027-01-01.md").ends_with("| 09:00 | c | p | k | 8m | 8m |\n"));
  // 0.375 hours are exactly 22.5 minutes, which binary holds without error, so this is a true tie;
  // the CSV shows the same value with one decimal as 22.5.
  EXPECT_TRUE(rollup("by-day/2024-03-06.md").ends_with("| 10:00 | c | p | k | 22m | 22m |\n"));

  const auto before = mtimes();
  EXPECT_EQ(before.size(), 30u);
  EXPECT_EQ(run(), (RollupCounts{0, 30}));
  // Equal maps mean that no file was added, removed or stored again.
  EXPECT_EQ(mtimes(), before);
}

TEST_F(TimeRollups, PivotsGiveHoursPerMonthAndName) {
  write_log(notes_.path(), "a", json::array({log_entry("2024-03-05", 1.5, "10:30", "acme")}));
  write_log(notes_.path(), "b", json::array({log_entry("2024-04-02", 0.5, "10:00", "beta")}), 2.0);
  ASSERT_TRUE(run());
  // Each name takes two columns, tracked then reported hours, and a month without time for that
  // name shows 0.0. Beta's half hour is reported as 1.0 because log b has factor 2.
  EXPECT_EQ(rollup("pivot/clients-by-month.csv"),
            "period,acme (tracked_hrs),acme (reported_hrs),beta (tracked_hrs),beta (reported_hrs)\n"
            "2024-03,1.5,1.5,0.0,0.0\n2024-04,0.0,0.0,0.5,1.0");
  EXPECT_EQ(rollup("pivot/categories-by-month.csv"),
            "period,k (tracked_hrs),k (reported_hrs)\n2024-03,1.5,1.5\n2024-04,0.5,1.0");

  // "unknown" sorts byte by byte among the others; a month without time has no line.
  write_log(notes_.path(), "a", json::array({log_entry("2024-01-05", 1, "10:00", "Zed")}));
  // Without client, project and category the names become "unknown". The day comes from "date" and
  // only the clock from the timestamp, so "d 10:00" is enough. The rewritten log is back at factor
  // 1, so tracked and reported hours agree.
  write_log(notes_.path(), "b",
            json::array({json{{"date", "2024-03-05"}, {"hours", 1}, {"gmtTimestamp", "d 10:00"}}}));
  ASSERT_TRUE(run());
  // The capital Z comes before the small u in byte order. Acme, beta and April are gone because
  // the pivots are built from the current entries alone, and February gets no row.
  EXPECT_EQ(rollup("pivot/clients-by-month.csv"),
            "period,Zed (tracked_hrs),Zed (reported_hrs),unknown (tracked_hrs),unknown (reported_hrs)\n"
            "2024-01,1.0,1.0,0.0,0.0\n2024-03,0.0,0.0,1.0,1.0");
}

TEST_F(TimeRollups, QuotesNamesThatWouldShiftTheColumns) {
  // The client holds a comma and the project double quotes, the two cases that force a field into
  // quotes.
  write_log(notes_.path(), "a", json::array({log_entry("2024-03-05", 1, "10:00", "a,b", "say \"hi\"")}));
  ASSERT_TRUE(run());
  EXPECT_TRUE(
      rollup("by-day/2024-03-05.csv").ends_with("\n2024-03-05,9,\"a,b\",\"say \"\"hi\"\"\",k,60.0,60.0,1"));
  EXPECT_TRUE(rollup("by-year/2024-monthly.csv")
                  .ends_with("\n2024,3,2024-03-01,\"a,b\",\"say \"\"hi\"\"\",k,60.0,60.0,1"));
  // Quoting covers the whole heading, so the suffix stands inside the quotes with the name.
  EXPECT_EQ(rollup("pivot/clients-by-month.csv"),
            "period,\"a,b (tracked_hrs)\",\"a,b (reported_hrs)\"\n2024-03,1.0,1.0");
  // The note is a Markdown table, not CSV: names stay as they are.
  EXPECT_TRUE(rollup("by-day/2024-03-05.md").ends_with("| 09:00 | a,b | say \"hi\" | k | 60m | 60m |\n"));
}

TEST_F(TimeRollups, KeepsTheFilesOfADayThatLostItsEntries) {
  write_year_fixture(notes_.path());
  ASSERT_TRUE(run());
  const std::string day_csv = rollup("by-day/2024-03-05.csv"), day_note = rollup("by-day/2024-03-05.md");
  // The same log without its 2024-03-05 entry; log b is left as it was.
  write_log(notes_.path(), "a",
            json::array({log_entry("2024-03-06", 0.375, "11:00"), log_entry("2024-01-02", 0.5, "10:00"),
                         log_entry("2024-12-30", 1, "10:00"), log_entry("2025-01-01", 0.25, "10:00"),
                         log_entry("2027-01-01", 0.125, "10:00")}));
  auto counts = run();
  // Five days remain, so the run handles 10 + 4 + 5 + 6 + 3 = 28 files: 7 change and 21 do not.
  // The two files of the lost day are in neither count, because the run no longer builds them.
  ASSERT_TRUE(counts);
  // Week 10, March, both 2024 year files and the pivots change; the day files left stay.
  EXPECT_EQ(*counts, (RollupCounts{7, 21}));
  EXPECT_EQ(rollup("by-day/2024-03-05.csv"), day_csv);
  EXPECT_EQ(rollup("by-day/2024-03-05.md"), day_note);
  EXPECT_EQ(rollup("by-week/2024-W10.csv"),
            "date,day_of_week,client,project,category,tracked_mins,reported_mins,entry_count\n"
            "2024-03-06,Wed,c,p,k,22.5,22.5,1");
  EXPECT_EQ(rollup("by-month/2024-03.csv"),
            "date,day_of_week,client,project,category,tracked_mins,reported_mins,entry_count\n"
            "2024-03-06,Wed,c,p,k,22.5,22.5,1");
}

TEST_F(TimeRollups, NoEntriesCreateNothingAndAFolderFailureEndsTheRun) {
  // A date in this form gives no hourly entry, so the run succeeds with zero counts and returns
  // before it creates a folder.
  write_log(notes_.path(), "a", json::array({log_entry("05.03.2024", 1, "10:00")}));
  EXPECT_EQ(run(), (RollupCounts{0, 0}));
  EXPECT_FALSE(fs::exists(notes_.path() / "life"));

  write_log(notes_.path(), "a", json::array({log_entry("2024-03-05", 1, "10:00")}));
  fs::create_directories(rollups());
  // A plain file under this name keeps the by-day folder from being created.
  testing::write_file(rollups() / "by-day", "a file where a folder belongs");
  auto failed = run();
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().to_string().empty());
  // The by-day files come first and the pivots last, so a failure at by-day ends the run before
  // any pivot is stored.
  EXPECT_FALSE(fs::exists(rollups() / "pivot"));
}

// Runs reuse the working memory of earlier ones, never its contents, and runs at the same time
// each work in their own.
TEST_F(TimeRollups, RunsSideBySideAndAfterOthersGiveTheirOwnFiles) {
  testing::TempDir other;
  write_year_fixture(notes_.path());
  write_log(other.path(), "a", json::array({log_entry("2024-03-05", 0.5, "10:00", "solo")}));
  // Both runs ask for the one spare room. Whichever finds it taken starts with an empty one, so
  // neither can write into the other's buffers.
  auto big = std::async(std::launch::async, [&] { return run_time_rollups_blocking(notes_.path()); });
  auto small = std::async(std::launch::async, [&] { return run_time_rollups_blocking(other.path()); });
  EXPECT_EQ(big.get(), (RollupCounts{30, 0}));
  EXPECT_EQ(small.get(), (RollupCounts{9, 0}));  // day x 2, week, month, year x 2, 3 pivots
  const std::string solo_day =
      "date,hour,client,project,category,tracked_mins,reported_mins,entry_count\n"
      "2024-03-05,9,solo,p,k,30.0,30.0,1";
  EXPECT_EQ(testing::read_file(other.path() / "life/time-tracking-rollups/by-day/2024-03-05.csv"), solo_day);
  // The small folder again, right after the large one: the same files, nothing to write.
  ASSERT_TRUE(run());
  // This run can take over the buffers the larger run just left. Nine unchanged files show that no
  // entry or text from that run reached its output.
  EXPECT_EQ(run_time_rollups_blocking(other.path()), (RollupCounts{0, 9}));
  EXPECT_EQ(testing::read_file(other.path() / "life/time-tracking-rollups/by-day/2024-03-05.csv"), solo_day);
  // The larger folder's file for the same date keeps its own content too.
  EXPECT_EQ(rollup("by-day/2024-03-05.csv"),
            "date,hour,client,project,category,tracked_mins,reported_mins,entry_count\n"
            "2024-03-05,9,c,p,k,60.0,60.0,1\n2024-03-05,10,c,p,k,30.0,30.0,1");
}

// The data files the service's own time-log parser writes roll up as they are.
TEST_F(TimeRollups, RollsUpTheParsersDataFiles) {
  const fs::path logs = notes_.path() / "time-logs";
  fs::create_directories(logs);
  // The start line and the two clock times give 90 minutes up to 9:30 and 30 more up to 10:00,
  // together the 120 expected below. The client comes from the front matter.
  testing::write_file(logs / "acme.md",
                      "---\nclient: acme\n---\nstart 2024-01-15 08:00\n9:30, design\n10:00, review\n");
  auto parsed = time_logs::parse_time_log_source_file(logs, notes_.path() / "parsed-time-logs", 1.0, false);
  ASSERT_TRUE(parsed) << parsed.error().to_string();
  auto counts = run();
  ASSERT_TRUE(counts) << counts.error().to_string();
  // The number of files is left open; the checks cover only the day's total and the client name in
  // the note's table.
  EXPECT_GT(counts->written, 0u);
  const std::string day = rollup("by-day/2024-01-15.md");
  EXPECT_THAT(day, HasSubstr("tracked_mins: 120.0\n")) << day;
  EXPECT_THAT(day, HasSubstr("| acme |")) << day;
}

}  // namespace
}  // namespace tavrin::workers::time_rollups
