/*
 * Pins the report text character by character and checks how the notes folder is derived from a
 * given path. The summaries are built by hand, so no log is read or parsed.
 */
#include "cli/parse_time_logs_command.h"

#include <gtest/gtest.h>

namespace tavrin::cli {
namespace {

using time_logs::TimeLogFileParsed;

// One log for each kind of row: new, shorter, longer with warnings, unchanged within the
// tolerance, and failed with its old total kept. Three of the five count as changed, and two as
// warned, with `longer` in both groups.
TEST(ParseTimeLogsReport, PrintsEachLogsChangeThenTotalsWarningsAndErrors) {
  time_logs::TimeLogBatchSummary summary;
  summary.written = {
      TimeLogFileParsed{std::nullopt, "time-logs/2024/new.md", "OK", 60, {}},
      TimeLogFileParsed{90, "time-logs/shorter.md", "OK", 75, {}},
      TimeLogFileParsed{90,
                        "time-logs/longer.md",
                        "Warnings",
                        95.5,
                        {"The following content was not understood by the parser\n  line 3: 09:00, earlier"}},
      TimeLogFileParsed{90, "time-logs/same.md", "OK", 90.005, {}},
      TimeLogFileParsed{
          12.5,
          "time-logs/failed.md",
          "Failed",
          12.5,
          {"This line cannot be parsed as a time log entry.\n  Problem line: \"start MISSING?\""}},
  };
  summary.errors = {"/v/time-logs/x.md: Failed to read source file: /v/time-logs/x.md"};
  // The report prints these counts as they are given and does not derive them from the lists.
  summary.parsed = 5;
  summary.skipped = 2;
  summary.total = 8;
  EXPECT_EQ(parse_time_logs_report(summary),
            "Tracked minutes (before -> after):\n"
            "  2024/new: (new) -> 60 min\n"
            "  shorter: 90 -> 75 min  (-15)\n"
            "  longer: 90 -> 95.5 min  (+5.5)  [Warnings]\n"
            "  same: 90.005 min (unchanged)\n"
            "  failed: 12.5 min (unchanged)  [Failed]\n"
            "\n"
            "Done!\n"
            "  Parsed:  5\n"
            "  Skipped: 2 (unchanged)\n"
            "  Total:   8\n"
            "  Changed: 3 log(s) with a different tracked-minutes total\n"
            "  Warned:  2 log(s) did not parse cleanly:\n"
            "    - time-logs/longer.md [Warnings]\n"
            "        The following content was not understood by the parser\n"
            "          line 3: 09:00, earlier\n"
            "    - time-logs/failed.md [Failed]\n"
            "        This line cannot be parsed as a time log entry.\n"
            "          Problem line: \"start MISSING?\"\n"
            "  Errors:  1\n"
            "    - /v/time-logs/x.md: Failed to read source file: /v/time-logs/x.md\n");

  // With nothing written and no errors, the table and its blank line are left out, as are the
  // Changed, Warned and Errors lines.
  EXPECT_EQ(parse_time_logs_report(
                {.errors = {}, .written = {}, .parsed = 0, .skipped = 3, .total = 3, .removed = {}}),
            "Done!\n  Parsed:  0\n  Skipped: 3 (unchanged)\n  Total:   3\n");
}

TEST(ParseTimeLogsReport, AGivenPathRootsAtItsNotesFolder) {
  // `/v` need not exist, since the path is only joined with `Notes`.
  EXPECT_EQ(parse_time_logs_root(ParseTimeLogs{.path = "/v", .force = false}).value(), "/v/Notes");
}

}  // namespace
}  // namespace tavrin::cli
