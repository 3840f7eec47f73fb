/*
 * Builds data.json files from small logs in a temporary tree and checks the outcome returned, the
 * bytes on disk and what later readers make of them. The fixture writes a log, runs the build with
 * a fixed output folder and source label, and reads the result back, so consecutive builds within
 * a test meet the file the last one left. That leftover file is the state most cases turn on: its
 * stored hash decides between a skip and a rewrite, and its entries give the previous minutes. The
 * two pure helpers, for the frontmatter factor and for minutes, are checked through tables without
 * the fixture.
 */
#include "utils/time_logs/time_log_data_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cmath>
#include <limits>
#include <string>

#include "testing/temp_dir.h"
#include "utils/files/file_io.h"
#include "utils/time_logs/time_data_records.h"

using ::testing::HasSubstr;

namespace tavrin::time_logs {
namespace {

using utils::file_io::read_text;
using utils::file_io::write_text;

// Worked through: 09:00 to 10:30 gives 1.5 hours, the pause moves the start to 11:00, and 11:00 to
// 12:00 gives 1.0, so the file totals 2.5 hours or 150 minutes. The factor 1.25 differs from the
// 1.0 that the fixture passes by default, so finding 1.25 in the golden file shows that the
// frontmatter won.
constexpr std::string_view kGoldenLog =
    "---\nreporting_factor: 1.25\n---\nstart 2024-01-15 09:00\n10:30, did X\npause->11:00\n12:00, did Y\n";

// The service's file for kGoldenLog; the timestamp stands as TIMESTAMP.
constexpr std::string_view kGolden = R"({
  "metadata": {
    "sourceHash": "kl0glm",
    "parseStatus": "OK",
    "timestamp": "TIMESTAMP",
    "sourcePath": "time-logs/a/b.md",
    "reportingFactor": 1.25
  },
  "entries": [
    {
      "category": "Uncategorized",
      "client": null,
      "date": "2024-01-15",
      "dateRaw": "\t2024-01-15 10:30",
      "gmtTimestamp": "2024-01-15 10:30",
      "hours": 1.5,
      "hoursRounded": 1.5,
      "lineWithoutDate": " 1h30min did X",
      "project": null,
      "sessionMeta": {
        "session_ref": "start 2024-01-15 09:00",
        "tzFirst": "UTC"
      },
      "text": " did X",
      "ts": 1705314600,
      "tz": "UTC"
    },
    {
      "category": "Uncategorized",
      "client": null,
      "date": "2024-01-15",
      "dateRaw": "\t2024-01-15 12:00",
      "gmtTimestamp": "2024-01-15 12:00",
      "hours": 1.0,
      "hoursRounded": 1.0,
      "lineWithoutDate": " 1h0min did Y",
      "project": null,
      "sessionMeta": {
        "session_ref": "start 2024-01-15 09:00",
        "tzFirst": "UTC"
      },
      "text": " did Y",
      "ts": 1705320000,
      "tz": "UTC"
    }
  ]
})";

// The write time changes with each run, so its value is replaced before a comparison; every other
// byte still counts.
std::string masked(std::string text) {
  RE2::GlobalReplace(&text, R"re("timestamp": "[^"]*")re", R"("timestamp": "TIMESTAMP")");
  return text;
}

class DataFileTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so build() does not dereference an empty
  // parser_.
  void SetUp() override {
    auto made = js_time_parser_new();
    ASSERT_TRUE(made) << made.error().to_string();
    parser_ = std::move(*made);
  }
  // Every call writes the same path, so a second log in one test replaces the first.
  std::filesystem::path log_with(std::string_view text) {
    const auto path = dir_ / "time-logs" / "a" / "b.md";
    EXPECT_TRUE(utils::file_io::make_dirs(path.parent_path()));
    EXPECT_TRUE(write_text(path, text));
    return path;
  }
  std::filesystem::path out() const { return dir_ / "parsed-time-logs" / "a" / "b"; }
  // A failed read becomes a marker text, so a comparison fails with a readable message instead of
  // touching an absent value.
  std::string data() const { return read_text(out() / "data.json").value_or("(missing)"); }
  Result<TimeLogFileOutcome> build(const std::filesystem::path& log, bool force = false,
                                   double factor = 1.0) {
    return build_time_log_data_file(log, out(), "time-logs/a/b.md", factor, *parser_, force);
  }
  // Accepts only a written file: an error or an unchanged outcome fails the test and yields an
  // empty record. It uses EXPECT and ADD_FAILURE because gtest's ASSERT macros need a function
  // that returns void. The error text is only evaluated when the check fails.
  static TimeLogFileParsed parsed(const Result<TimeLogFileOutcome>& outcome) {
    EXPECT_TRUE(outcome) << outcome.error().to_string();
    if (!outcome || !std::holds_alternative<TimeLogFileParsed>(*outcome)) {
      ADD_FAILURE() << "not parsed";
      return {};
    }
    return std::get<TimeLogFileParsed>(*outcome);
  }

  testing::TempDir dir_;
  std::unique_ptr<JsTimeParser> parser_;
};

TEST_F(DataFileTest, WritesTheGoldenFileThenSkipsUnchangedTextUnlessForced) {
  const auto log = log_with(kGoldenLog);
  EXPECT_EQ(parsed(build(log)), (TimeLogFileParsed{std::nullopt, "time-logs/a/b.md", "OK", 150, {}}));
  EXPECT_EQ(masked(data()), kGolden);

  // The stored timestamp is a mark: an unchanged log leaves every byte, a forced one rewrites.
  const std::string marked = masked(data());
  // Masking touches the timestamp alone, so the stored hash still matches the log and the hours
  // still add up to the 150 previous minutes that the forced build reports below.
  ASSERT_TRUE(write_text(out() / "data.json", marked));
  auto again = build(log);
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_TRUE(std::holds_alternative<TimeLogFileUnchanged>(*again));
  EXPECT_EQ(data(), marked);
  EXPECT_EQ(parsed(build(log, true)), (TimeLogFileParsed{150, "time-logs/a/b.md", "OK", 150, {}}));
  // Together with the next check this shows that the forced build wrote a fresh timestamp and left
  // the rest as before.
  EXPECT_NE(data(), marked);
  EXPECT_EQ(masked(data()), kGolden);
}

TEST_F(DataFileTest, APlugInFileForTheSameTextCountsAsUnchangedAndReadsAlike) {
  const auto log = log_with(kGoldenLog);
  ASSERT_TRUE(build(log));
  const std::string service = data();
  // The editor plug-in's form: "Z" time, the script's key order, client left out, 1 for 1.0.
  auto from_plugin = [](std::string text) {
    RE2::GlobalReplace(&text, R"re("timestamp": "[^"]*")re", R"("timestamp": "2026-12-15T21:30:05.123Z")");
    RE2::GlobalReplace(&text, R"re(\n *"client": null,)re", "");
    RE2::GlobalReplace(&text, R"re("reportingFactor": 1\.0)re", R"("reportingFactor": 1)");
    // Turns 1.0 into 1 but leaves 1.5 alone; the word boundary also keeps a value such as 1.05
    // from being cut.
    RE2::GlobalReplace(&text, R"re("hours(Rounded)?": (\d+)\.0\b)re", R"("hours\1": \2)");
    return text;
  };
  const std::string plugin = from_plugin(service);
  // Guards against replacements that match nothing, which would reduce the test to comparing a
  // file with itself.
  ASSERT_NE(plugin, service);
  ASSERT_TRUE(write_text(out() / "data.json", plugin));
  auto outcome = build(log);
  ASSERT_TRUE(outcome) << outcome.error().to_string();
  EXPECT_TRUE(std::holds_alternative<TimeLogFileUnchanged>(*outcome));

  // Members in another order take the full read and still count.
  std::string reordered = plugin;
  const auto entries_at = reordered.find(",\n  \"entries\"");
  ASSERT_NE(entries_at, std::string::npos);
  // Starts after the comma that separates the two members and drops the last two characters, the
  // line break and closing brace. The next line puts this part first, then the metadata without
  // its opening brace, and closes the object again.
  std::string entries_part = reordered.substr(entries_at + 1, reordered.size() - entries_at - 3);
  reordered = "{" + entries_part + "," + reordered.substr(1, entries_at - 1) + "\n}";
  ASSERT_TRUE(write_text(out() / "data.json", reordered));
  auto full_read = build(log);
  ASSERT_TRUE(full_read) << full_read.error().to_string();
  EXPECT_TRUE(std::holds_alternative<TimeLogFileUnchanged>(*full_read)) << reordered;

  // The texts differ in timestamp, in a null against an absent client and in 1.0 against 1, yet
  // both readers must give equal records.
  auto a = time_data::read_time_log_data_json(service), b = time_data::read_time_log_data_json(plugin);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  auto c = time_data::read_time_log_output(service), d = time_data::read_time_log_output(plugin);
  ASSERT_TRUE(c && d);
  EXPECT_EQ(*c, *d);
  // Equality alone would also hold for two empty results, so the count is pinned too.
  EXPECT_EQ(c->entries.size(), 2u);
}

// No old file here carries the log's hash, so each build must write. Previous minutes are absent
// when the old text is not JSON or has no entries, but 0 for an empty list. In the last case only
// numeric hours count: 0.5 + 0.25 + 1 = 1.75 hours, or 105 minutes.
TEST_F(DataFileTest, WhatTheOldFileHoldsDecidesSkipAndPreviousMinutes) {
  const auto log = log_with(kGoldenLog);
  struct Case {
    const char* name;
    std::string old_file;
    std::optional<double> previous;
  };
  for (const auto& c : std::vector<Case>{
           {"not JSON", R"({"metadata": {"sourceHash": ")", std::nullopt},
           {"no hash", R"({"metadata": {}, "entries": []})", 0},
           {"other hash, no entries", R"({"metadata": {"sourceHash": "x"}})", std::nullopt},
           {"hours counted, others skipped",
            R"({"metadata": {"sourceHash": 5}, "entries": [{"hours": 0.5}, {"hours": "9"}, 3, {"hours": 0.25},
                {"hoursRounded": 8}, {"hours": 1}]})",
            105},
       }) {
    ASSERT_TRUE(utils::file_io::make_dirs(out()));
    // Must be rewritten in each round: the build before left a file with the matching hash, which
    // would turn the next one into a skip.
    ASSERT_TRUE(write_text(out() / "data.json", c.old_file));
    EXPECT_EQ(parsed(build(log)).previous_minutes, c.previous) << c.name;
  }
}

// A parse that ends as Failed is still a successful build: the outcome holds a parsed record with
// 0 minutes, and the file stores the hash beside an empty list.
TEST_F(DataFileTest, EmptyAndFailedLogsStillGetAFile) {
  auto empty = parsed(build(log_with("")));
  EXPECT_EQ(empty.parse_status, "Failed");
  EXPECT_EQ(empty.minutes, 0);
  const std::string text = data();
  EXPECT_THAT(text, HasSubstr(R"("sourceHash": "45h")")) << text;
  EXPECT_THAT(text, HasSubstr(R"("parseStatus": "Failed")")) << text;
  EXPECT_TRUE(text.ends_with("\"entries\": []\n}")) << text;
}

TEST_F(DataFileTest, FailuresNameTheFileAndLeaveTheOldOne) {
  auto missing = build(dir_ / "time-logs" / "none.md");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().outermost(),
            "Failed to read source file: " + (dir_ / "time-logs" / "none.md").string());

  // The byte 0xff cannot occur in UTF-8, so the log exists but is refused as text, under the same
  // message as a missing file.
  const auto log = log_with("start 2024-01-15 09:00\n\xff\n");
  ASSERT_TRUE(utils::file_io::make_dirs(out()));
  ASSERT_TRUE(write_text(out() / "data.json", "old"));
  auto not_utf8 = build(log);
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().outermost(), "Failed to read source file: " + log.string());
  EXPECT_EQ(data(), "old");
}

TEST(ReportingFactor, FrontmatterOverridesTheCallersFactor) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string_view text;
    // Chosen to differ from any number in the text that a wrong reading could return, which is why
    // the +2 case falls back to 3.
    double fallback;
    double expected;
  };
  // Spaces around the fence and before the key, CRLF endings and a missing closing fence are
  // accepted. A different case, a space before the colon or trailing characters as in 1.5x are
  // not, and a key after the closing fence is body text.
  for (const auto& c : std::vector<Case>{
           {"---\nreporting_factor: 1.5\n---\n", 2, 1.5},
           {"  ---  \r\nclient: x\r\n reporting_factor:   -0.5 \r\n---\n", 2, -0.5},
           {"---\nreporting_factor: 1e0\n", 2, 1},
           {"---\nreporting_factor: +2\n", 3, 2},
           {"---\nreporting_factor:abc\n---\n", 2, 2},
           {"---\nreporting_factor: 1.5x\n", 2, 2},
           {"---\nreporting_factor: abc\nreporting_factor: 3\n", 2, 2},  // only the first counts
           {"---\nreporting_factor: 1.25\nreporting_factor: 3\n", 2, 1.25},
           {"---\n---\nreporting_factor: 1.5\n", 2, 2},
           {"start 2024-01-15 09:00\nreporting_factor: 1.5\n", 2, 2},
           {"---\nReporting_factor: 1.5\n---\n", 2, 2},
           {"---\nreporting_factor : 1.5\n---\n", 2, 2},
           {"", 2, 2},
           // Not finite: the rollups could not read the file, so the factor counts as not given.
           {"---\nreporting_factor: inf\n---\n", 2, 2},
           {"---\nreporting_factor: NaN\n---\n", 2, 2},
           {"---\nreporting_factor: 1e999\n---\n", 2, 2},
       }) {
    EXPECT_EQ(frontmatter_reporting_factor(c.text, c.fallback), c.expected) << c.text;
  }
  // The fallback comes back as given, even when not finite. NaN is unequal to itself, so this case
  // cannot sit in the table.
  EXPECT_TRUE(std::isnan(frontmatter_reporting_factor("x", nan)));
}

// Rounding follows the multiplication by 60: 0.0001 hours is 0.006 minutes and becomes 0.01, while
// 0.0000125 hours is 0.00075 minutes and drops to 0.
TEST(TrackedMinutes, RoundsToTwoDecimalsHalvesAwayFromZero) {
  struct Case {
    double hours, minutes;
  };
  for (const auto& c : std::vector<Case>{{0.5 + 0.25, 45},
                                         {0, 0},
                                         {1.0 / 3, 20},
                                         {0.0001, 0.01},
                                         {0.0000125, 0},
                                         {-0.5, -30},
                                         {2.5, 150}}) {
    EXPECT_EQ(tracked_minutes(c.hours), c.minutes) << c.hours;
  }
}

}  // namespace
}  // namespace tavrin::time_logs
