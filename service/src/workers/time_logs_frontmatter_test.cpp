/*
 * Checks which YAML text gives which record, and the exact error text when it gives none. Two
 * tests read good input, with absent, null and unknown keys among it; the last feeds a table of
 * bad input to the time-data reader and two more cases to the summary reader.
 */
#include "workers/time_logs_frontmatter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavrin::workers {
namespace {

TEST(TimeLogsFrontmatterTest, TimeDataReads) {
  auto empty = parse_time_data_frontmatter("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, TimeDataFrontmatter{});

  // An unquoted 42 lands in a string field as its text, ~ reads as absent while '' stays an empty
  // string, and .inf is a valid float. The unknown key `notes` may even appear twice.
  auto r = parse_time_data_frontmatter(
      "type: time-data\ndate: 2025-03-01\nhour: 9\nclient: 42\nproject: ~\ncategory: ''\n"
      "tracked_mins: 90\nreported_mins: .inf\nreporting_factor: 1.25\nnotes: {any: [thing]}\nnotes: again\n");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->type, "time-data");
  EXPECT_EQ(r->hour, 9u);
  EXPECT_EQ(r->client, "42");
  EXPECT_EQ(r->project, std::nullopt);
  EXPECT_EQ(r->category, "");
  EXPECT_EQ(r->tracked_mins, 90.0);
  EXPECT_TRUE(r->reported_mins && std::isinf(*r->reported_mins));
  EXPECT_EQ(r->reporting_factor, 1.25);
  EXPECT_EQ(r->timezone, std::nullopt);
}

TEST(TimeLogsFrontmatterTest, SummaryReads) {
  // `clients:` without a value is absent, but `projects: []` is a list that is present and empty.
  // The number 7 in a list of strings becomes "7", and data_files is signed, so -2 passes.
  auto r = parse_time_log_summary_frontmatter(
      "type: time-log-summary\ntracked_hours: 7.5\ndate_range: 2025-03-01 to 2025-03-07\ndata_files: -2\n"
      "clients:\nprojects: []\ncategories: [dev, 7]\ntracked_minutes: 450\n");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->data_files, -2);
  EXPECT_EQ(r->clients, std::nullopt);
  EXPECT_EQ(r->projects, std::vector<std::string>{});
  EXPECT_EQ(r->categories, (std::vector<std::string>{"dev", "7"}));
  EXPECT_EQ(r->reported_hours, std::nullopt);
}

TEST(TimeLogsFrontmatterTest, ReadingErrors) {
  struct Case {
    const char* yaml;
    const char* error;
  };
  // Columns count from 1 and point at the value: in "hour: -1" it starts at column 7. 4294967296
  // is one more than a u32 holds, and a quoted '9' stays a string. The repeated key, the list used
  // as a key and the top-level list are reported without a position.
  const Case cases[] = {
      {"hour: -1\n", "hour: invalid value: integer `-1`, expected u32 at line 1 column 7"},
      {"hour: 4294967296\n", "hour: invalid value: integer `4294967296`, expected u32 at line 1 column 7"},
      {"hour: '9'\n", "hour: invalid type: string \"9\", expected u32 at line 1 column 7"},
      {"tracked_mins: lots\n",
       "tracked_mins: invalid type: string \"lots\", expected f64 at line 1 column 15"},
      {"client: {a: b}\n", "client: invalid type: map, expected a string at line 1 column 9"},
      {"type: a\ntype: b\n", "duplicate field `type`"},
      {"[k]: v\n", "invalid type: sequence, expected field identifier"},
      {"- a\n", "invalid type: sequence, expected struct TimeDataFrontmatter"},
  };
  for (const auto& c : cases) {
    auto r = parse_time_data_frontmatter(c.yaml);
    ASSERT_FALSE(r) << c.yaml;
    EXPECT_EQ(r.error().to_string(), c.error) << c.yaml;
  }
  auto list = parse_time_log_summary_frontmatter("clients: acme\n");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().to_string(),
            "clients: invalid type: string \"acme\", expected a sequence at line 1 column 10");
  auto scalar = parse_time_log_summary_frontmatter("just text\n");
  ASSERT_FALSE(scalar);
  EXPECT_EQ(scalar.error().to_string(),
            "invalid type: string \"just text\", expected struct TimeLogSummaryFrontmatter");
}

}  // namespace
}  // namespace tavrin::workers
