/*
 * Tests the rollup cycle on real note files in a temporary folder, from the period builders up to
 * whole processor passes. The fixture replaces the daily builder with a fixed one-line body and
 * records each published path, so no registry index is needed. Since the state of a note is its
 * frontmatter, the tests set up a situation by writing files and judge the result by reading them
 * back. Several cases place notes that must be skipped beside those that must be used.
 */
#include "workers/rollups/rollup_processor.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "testing/files.h"
#include "testing/temp_dir.h"
#include "workers/rollups/period_rollups.h"
#include "workers/rollups/rollup_notes.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::workers::rollup_processor {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Builds a whole note. `fields` goes in between type and period as complete lines, so each must
// end with a line break; an empty string adds nothing.
std::string note(std::string_view type, std::string_view status, std::string_view fields,
                 std::string_view body) {
  return fmt::format(
      "---\ntype: {}\n{}period: x\nrollup_status: {}\nrollup_version: static-v1\nlock: null\n"
      "created_at: 2024-01-01T00:00:00+00:00\n---\n\n{}",
      type, fields, status, body);
}

class RollupProcessorTest : public ::testing::Test {
 protected:
  fs::path notes() const { return dir_.path() / "Notes"; }
  void day(std::string_view rel, std::string_view status, std::string_view body) {
    // The date field is 2024-01-15 whatever path is given. Tests that need another date in the
    // frontmatter write the note themselves.
    write_file(notes() / rel, note("daily-rollup", status, "date: 2024-01-15\n", body));
  }
  RollupContext context() {
    RollupContext c;
    c.registry_dir = dir_.path() / "Registry";
    c.notes_dir = notes();
    // The callback holds the fixture, so a context must not outlive its test.
    c.rollup_updated = [this](const std::string& path) { events_.push_back(path); };
    // The date goes into the heading, which lets a test see which day was passed to the builder.
    // The body has no "###" heading and so counts as 0 captures.
    c.build_day = [](const Date& d) -> Result<std::string> {
      return "# Daily Entry - " + long_date_text(d) + "\n";
    };
    return c;
  }
  testing::TempDir dir_;
  std::vector<std::string> events_;
};

TEST(CountNoteCapturesTest, SumsHeadingCounts) {
  struct Case {
    std::string_view text;
    std::uint64_t count;
  };
  // The first text adds 2 and 3; the hour range has no count. In the second only the last line
  // counts: "##" is too short, "x" is no number and "(1" is not closed, while "####" also begins
  // with "###". In the third, two counts on one heading and a negative one come to 1 in total.
  const Case cases[] = {
      {"### Voice Memos (2)\r\n### Photos (+3)\n### 09:00 - 09:59\n", 5},
      {"## Stats (4)\n### Photos (x)\n### Videos (1\n#### Time (7)", 7},
      {"### a (1) (2)\n### b (-1)\n", 1},
      {"edited by hand", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(count_note_captures(c.text), c.count) << c.text;
}

// Week 3 has two done days, a pending one and one with broken YAML; the last two must be left out
// without failing the build.
TEST_F(RollupProcessorTest, WeekFromItsDoneDays) {
  day("life/days/2024/01/15.md", "done", "### Photos (5)\n");
  day("life/days/2024/01/17.md", "done", "edited");
  day("life/days/2024/01/18.md", "pending", "### Photos (9)\n");
  write_file(notes() / "life/days/2024/01/19.md", "---\ntype: [\n---\n");
  // The 17th is listed under its own date although its frontmatter says the 15th. It also counts
  // as a day with captures despite its 0, so the total is 5 + 0 over 2 days.
  EXPECT_EQ(*build_weekly_rollup(notes(), 2024, 3),
            "# Week 3, 2024 (Jan 15 - Jan 21)\n\n## Daily Rollups\n"
            "- [Monday, Jan 15](life/days/2024/01/15.md) - 5 captures\n"
            "- [Wednesday, Jan 17](life/days/2024/01/17.md) - 0 captures\n\n"
            "## Stats\n- Total captures: 5\n- Days with captures: 2\n");
  EXPECT_EQ(*build_weekly_rollup(notes(), 2024, 4),
            "# Week 4, 2024 (Jan 22 - Jan 28)\n\n*No daily rollups available for this week.*\n");
  // 2024 has 52 ISO weeks, so week 53 is refused and not taken as the first week of 2025.
  EXPECT_EQ(build_weekly_rollup(notes(), 2024, 53).error().to_string(), "Invalid ISO week");
}

TEST_F(RollupProcessorTest, MonthListsEveryWeekWithADayInItAndYearListsDoneMonths) {
  // January 1, 2021 is a Friday in week 53 of 2020, so the January list has to reach into the
  // folder of the year before. Week 1 has no note and week 3 is pending, which leaves two entries.
  write_file(notes() / "life/weeks/2020/W53.md", note("weekly-rollup", "done", "", "x"));
  write_file(notes() / "life/weeks/2021/W02.md", note("weekly-rollup", "done", "", "x"));
  write_file(notes() / "life/weeks/2021/W03.md", note("weekly-rollup", "pending", "", "x"));
  EXPECT_EQ(*build_monthly_rollup(notes(), 2021, 1),
            "# January 2021\n\n## Weekly Rollups\n- [Week 53](life/weeks/2020/W53.md) \n"
            "- [Week 2](life/weeks/2021/W02.md) \n\n## Stats\n- Weeks: 2\n");
  // November 2026 begins on a Sunday (W44) and ends on Monday the 30th (W49): both ends count.
  write_file(notes() / "life/weeks/2026/W44.md", note("weekly-rollup", "done", "", "x"));
  write_file(notes() / "life/weeks/2026/W49.md", note("weekly-rollup", "done", "", "x"));
  // Week 50 begins on December 7 and has no day in November, so its note must not appear.
  write_file(notes() / "life/weeks/2026/W50.md", note("weekly-rollup", "done", "", "x"));
  EXPECT_EQ(*build_monthly_rollup(notes(), 2026, 11),
            "# November 2026\n\n## Weekly Rollups\n- [Week 44](life/weeks/2026/W44.md) \n"
            "- [Week 49](life/weeks/2026/W49.md) \n\n## Stats\n- Weeks: 2\n");
  EXPECT_EQ(build_monthly_rollup(notes(), 2021, 13).error().to_string(), "Invalid date");

  // March is written before January to show that the list follows the calendar and not the order
  // of creation. February is still processing and is left out.
  write_file(notes() / "life/months/2021/03.md", note("monthly-rollup", "done", "", "x"));
  write_file(notes() / "life/months/2021/01.md", note("monthly-rollup", "done", "", "x"));
  write_file(notes() / "life/months/2021/02.md", note("monthly-rollup", "processing", "", "x"));
  EXPECT_EQ(*build_yearly_rollup(notes(), 2021),
            "# 2021\n\n## Monthly Rollups\n- [January](life/months/2021/01.md) \n"
            "- [March](life/months/2021/03.md) \n\n## Stats\n- Months: 2\n");
  // With no done month the note has a single line in place of the list, and no stats.
  EXPECT_EQ(*build_yearly_rollup(notes(), 2022), "# 2022\n\n*No monthly rollups available for this year.*\n");
}

// Three notes can be processed, so four passes must give two days, then the week, then nothing.
TEST_F(RollupProcessorTest, DaysFirstThenWeeksOneEachPassKeepingAPersonsKeys) {
  day("life/days/2024/01/15.md", "pending", "# Daily Entry\n");
  // Carries two keys the record does not know and a body with stray blank space. The keys must
  // survive both writes, while the body is replaced.
  write_file(
      notes() / "life/days/2024/01/16.md",
      note("daily-rollup", "pending", "date: 2024-01-16\ntags:\n- kept\nmood: fine\n", "\n  # Title\n\n"));
  // The capital letter keeps this note out of the search, so it takes no pass of its own.
  day("life/days/2024/01/17.md", "Pending", "");
  write_file(notes() / "life/weeks/2024/W03.md",
             note("weekly-rollup", "pending", "week: 3\nyear: 2024\n", ""));
  auto c = context();
  std::vector<std::string> kinds;
  for (int i = 0; i < 4; ++i) {
    auto pass = rollup_processor_pass(c);
    ASSERT_TRUE(pass) << pass.error().to_string();
    kinds.push_back(pass->value_or("none"));
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"daily-rollup", "daily-rollup", "weekly-rollup", "none"}));
  // One event per finished note; the pass that found nothing sent none.
  ASSERT_EQ(events_.size(), 3u);
  EXPECT_TRUE(events_.back().ends_with("life/weeks/2024/W03.md"));

  const auto done = read_file(notes() / "life/days/2024/01/16.md");
  // The value is the current time, so the checks cover the text before and after this line and
  // only ask that the key exists.
  const auto updated = done.find("updated_at: ");
  ASSERT_NE(updated, std::string::npos) << done;
  EXPECT_TRUE(
      done.starts_with("---\ntype: daily-rollup\ndate: 2024-01-16\nperiod: x\nrollup_status: done\n"
                       "rollup_version: static-v1\nlock: null\ncreated_at: 2024-01-01T00:00:00+00:00\n"))
      << done;
  // Checks that finishing the note clears the lock time as well as the lock, which is back to null
  // above.
  EXPECT_THAT(done, Not(HasSubstr("lock_acquired_at")));
  // The unknown keys follow the known ones, and nothing of the old "# Title" body is left.
  EXPECT_TRUE(
      done.ends_with("\ntags:\n- kept\nmood: fine\n---\n\n# Daily Entry - Tuesday, January 16, 2024\n"))
      << done;
  const auto week = read_file(notes() / "life/weeks/2024/W03.md");
  // The 16th can be in the week only because an earlier pass had already made it done, which is
  // what the order of the kinds is for.
  EXPECT_THAT(week, HasSubstr("- [Tuesday, Jan 16](life/days/2024/01/16.md) - 0 captures\n")) << week;
}

// Each case fails while the body is made, after the lock was written, and must leave the note
// locked with its old body.
TEST_F(RollupProcessorTest, FailuresAfterTheLockLeaveTheNoteProcessing) {
  struct Case {
    std::string kind;
    std::string fields;
    std::string error;
  };
  const Case cases[] = {
      {"daily-rollup", "", "Missing date"},
      {"weekly-rollup", "year: 2024\n", "Missing week"},
      {"monthly-rollup", "year: 2024\nmonth: 13\n", "Invalid date"},
      {"other-rollup", "", "Unknown rollup type: other-rollup"},
  };
  for (const auto& c : cases) {
    // process_rollup gets the path and the kind directly, so the note does not have to lie in a
    // folder of its kind. That also allows a kind the search would never return.
    const auto path = notes() / "n.md";
    write_file(path, note(c.kind, "pending", c.fields, "# T\n"));
    // The record is parsed from separate text with the same type and fields, standing in for what
    // the search would have found.
    auto record = parse_rollup_frontmatter_yaml(
        fmt::format("type: {}\n{}period: x\nrollup_status: pending\nrollup_version: v\ncreated_at: x\n",
                    c.kind, c.fields));
    ASSERT_TRUE(record);
    auto ok = process_rollup(PendingRollup{path, c.kind, *record}, context());
    ASSERT_FALSE(ok) << c.kind;
    EXPECT_EQ(ok.error().to_string(), c.error);
    const auto text = read_file(path);
    // Status and lock time show that the first write took place; the body check shows that the
    // second did not.
    EXPECT_THAT(text, HasSubstr("rollup_status: processing\n")) << text;
    EXPECT_THAT(text, HasSubstr("lock_acquired_at: ")) << text;
    EXPECT_TRUE(text.ends_with("---\n\n# T\n")) << text;
  }
  EXPECT_TRUE(events_.empty());
}

TEST_F(RollupProcessorTest, ANoteWrittenMeanwhileIsLeftAlone) {
  // This text has no lock and also carries the mark of a person's edit.
  const std::string edited =
      "---\ntype: daily-rollup\nperiod: day\nrollup_status: done\nrollup_version: v\n"
      "created_at: x\nentry_edited: true\n---\n\nmy own words\n";
  // Here the lock is null and there is no mark, so the lost lock alone must stop the write.
  const std::string reset = note("daily-rollup", "pending", "date: 2024-01-15\n", "reset meanwhile\n");
  for (const auto& meanwhile : {edited, reset}) {
    const auto path = notes() / "life/days/2024/01/15.md";
    day("life/days/2024/01/15.md", "pending", "");
    auto pending = find_pending_rollup(notes());
    ASSERT_TRUE(pending && *pending);
    auto c = context();
    // The builder runs between the lock write and the second read, so writing the file here plays
    // the part of someone else changing the note at that moment.
    c.build_day = [&](const Date&) -> Result<std::string> {
      write_file(path, meanwhile);
      return std::string("generated\n");
    };
    // Giving way to the other text is a success, not an error; the empty event list below shows
    // that nothing was published.
    ASSERT_TRUE(process_rollup(**pending, c));
    EXPECT_EQ(read_file(path), meanwhile);
  }
  EXPECT_TRUE(events_.empty());
}

// An edit to Dec 8's entries: its done day note and the done note of its week go back to
// pending, keep their bodies until rebuilt and are then built again, days first. A note in
// work, one a person edited and one of another week are left alone.
TEST_F(RollupProcessorTest, ChangedDaysReopenTheirDoneDayAndWeekNotes) {
  // The helper writes the date 2024-01-15 here too. Reopening goes by the path, so it does not
  // matter for that step.
  day("life/days/2026/12/08.md", "done", "# old body\n");
  write_file(notes() / "life/days/2026/12/09.md",
             note("daily-rollup", "processing", "date: 2026-12-09\n", "x"));
  write_file(notes() / "life/days/2026/12/10.md",
             note("daily-rollup", "done", "date: 2026-12-10\nentry_edited: true\n", "mine\n"));
  write_file(notes() / "life/weeks/2026/W50.md",
             note("weekly-rollup", "done", "week: 50\nyear: 2026\n", "old week\n"));
  // The week before the changed days; it is done and unmarked, so only its week number keeps it
  // from being reopened.
  write_file(notes() / "life/weeks/2026/W49.md",
             note("weekly-rollup", "done", "week: 49\nyear: 2026\n", "w49\n"));
  const std::string edited_before = read_file(notes() / "life/days/2026/12/10.md");

  // All three days fall in week 50, December 7 to 13, so its note must come back once and not
  // three times.
  auto reopened =
      reopen_rollups_for_days(notes(), {Date{2026, 12, 8}, Date{2026, 12, 9}, Date{2026, 12, 10}});
  EXPECT_EQ(reopened,
            (std::vector<fs::path>{notes() / "life/days/2026/12/08.md", notes() / "life/weeks/2026/W50.md"}));
  EXPECT_THAT(read_file(notes() / "life/days/2026/12/08.md"), HasSubstr("rollup_status: pending"));
  // Reopening changes the status only; the old text stays until a pass replaces it.
  EXPECT_THAT(read_file(notes() / "life/days/2026/12/08.md"), HasSubstr("# old body"));
  EXPECT_THAT(read_file(notes() / "life/days/2026/12/09.md"), HasSubstr("rollup_status: processing"));
  EXPECT_EQ(read_file(notes() / "life/days/2026/12/10.md"), edited_before);
  EXPECT_THAT(read_file(notes() / "life/weeks/2026/W49.md"), HasSubstr("rollup_status: done"));

  // The day has to be done again before the week is built, or the week would leave it out.
  auto first = rollup_processor_pass(context());
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(*first, std::optional<std::string>("daily-rollup"));
  auto second = rollup_processor_pass(context());
  ASSERT_TRUE(second) << second.error().to_string();
  EXPECT_EQ(*second, std::optional<std::string>("weekly-rollup"));
  // Only the start of the heading is checked, because the rebuilt day takes its date from the
  // frontmatter, which the helper set to 2024.
  EXPECT_THAT(read_file(notes() / "life/days/2026/12/08.md"), HasSubstr("# Daily Entry - "));
  EXPECT_THAT(read_file(notes() / "life/weeks/2026/W50.md"), HasSubstr("rollup_status: done"));
  // Days without any notes reopen nothing and cause no error.
  EXPECT_TRUE(reopen_rollups_for_days(notes(), {Date{2030, 1, 1}}).empty());
}

}  // namespace
}  // namespace tavrin::workers::rollup_processor
