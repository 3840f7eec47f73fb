/*
 * Checks the reader from the outside: each case writes a real file into a scratch folder and
 * compares what read_time_entry_rows returns. The cases cover the rules for single values, the
 * inputs that give no rows at all, and the log name.
 */
#include "services/registry_index/store/time_entry_rows.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.h"

namespace tavrin::services {
namespace {

class TimeEntryRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
    std::filesystem::create_directories(dir_);
  }

  std::filesystem::path write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of its statement, so the text is on disk before the
    // path is returned. Binary mode keeps the bytes exactly as given.
    auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  ::tavrin::testing::TempDir scratch_{"time-entry-rows"};
  std::filesystem::path dir_;
};

TEST_F(TimeEntryRowsTest, ReadsEachElementByTheValueRules) {
  auto path = write("week.log.json",
                    R"({"metadata": {}, "entries": [
      {"ts": 1700000000, "client": "Acme", "project": "Site", "category": "dev", "hours": 2, "text": "Build", "x": 1},
      {"ts": -5, "client": 7, "project": null, "hours": "2", "text": ["a"]},
      {"ts": 1.5, "hours": 0.25},
      {"ts": 9223372036854775808, "hours": 1e0},
      "not an object"
    ]})");
  // The elements cover different rules: whole-number hours 2 read as 2.0, a negative timestamp is
  // kept, 1.5 and a value one past the int64 maximum give none, and the unknown key "x" is
  // ignored. The bare string still counts as the fifth row.
  auto rows = read_time_entry_rows(path);
  ASSERT_EQ(rows.size(), 5u);
  const std::string base = path.string() + "#entry-";
  EXPECT_EQ(rows[0], (TimeEntryRow{base + "0", 1700000000, "Acme", "Site", "dev", 2.0, "Build", "week.log"}));
  EXPECT_EQ(rows[1], (TimeEntryRow{base + "1", -5, "", "", "", 0.0, "", "week.log"}));
  EXPECT_EQ(rows[2], (TimeEntryRow{base + "2", std::nullopt, "", "", "", 0.25, "", "week.log"}));
  EXPECT_EQ(rows[3], (TimeEntryRow{base + "3", std::nullopt, "", "", "", 1.0, "", "week.log"}));
  EXPECT_EQ(rows[4], (TimeEntryRow{base + "4", std::nullopt, "", "", "", 0.0, "", "week.log"}));
}

TEST_F(TimeEntryRowsTest, FilesWithoutEntriesGiveNoRows) {
  const char* texts[] = {
      R"({"entries": []})", R"([{"entries": [{}]}])", R"({"entries": {"0": {}}})",
      R"({"other": []})",   "{\"entries\": [",        "",
      "not json",
  };
  // Some of these texts are valid JSON of the wrong shape and others do not parse; both end in an
  // empty result, as do the missing file and the folder below.
  for (const char* text : texts) EXPECT_TRUE(read_time_entry_rows(write("data.json", text)).empty()) << text;
  EXPECT_TRUE(read_time_entry_rows(dir_ / "missing.json").empty());
  EXPECT_TRUE(read_time_entry_rows(dir_).empty());
}

TEST_F(TimeEntryRowsTest, LogNameFallsBackToUnknown) {
  const std::string one = R"({"entries": [{}]})";
  EXPECT_EQ(read_time_entry_rows(write("data.json", one)).at(0).time_log_name, "data");
  EXPECT_EQ(read_time_entry_rows(write("plain", one)).at(0).time_log_name, "plain");
  // The byte 0xff never occurs in valid UTF-8, so the name falls back while the entry itself is
  // still read.
  EXPECT_EQ(read_time_entry_rows(write("bad\xff.json", one)).at(0).time_log_name, "unknown");
}

}  // namespace
}  // namespace tavrin::services
