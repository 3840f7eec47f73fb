/*
 * Checks the frontmatter reader and writer against exact YAML text: which keys are written, which
 * are dropped on reading, and the wording of the errors.
 */
#include "workers/rollup_frontmatter.h"

#include <gtest/gtest.h>

namespace tavrin::workers::rollup_processor {
namespace {

// `date`, `month`, `lock_acquired_at` and `updated_at` stay unset here and must not appear, while
// the equally unset `lock` must show as `null`.
TEST(RollupFrontmatterTest, WritesLockAlwaysAndLeavesOtherEmptyKeysOut) {
  RollupFrontmatter r;
  r.type = "weekly-rollup";
  r.week = 1;
  r.year = 2025;
  r.date_start = "2024-12-30";
  r.date_end = "2025-01-05";
  r.period = "week";
  r.rollup_status = "pending";
  r.rollup_version = "static-v1";
  r.created_at = "2025-01-06T00:00:00+00:00";
  auto text = rollup_frontmatter_to_yaml(r);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "type: weekly-rollup\nweek: 1\nyear: 2025\ndate_start: 2024-12-30\ndate_end: 2025-01-05\n"
            "period: week\nrollup_status: pending\nrollup_version: static-v1\nlock: null\n"
            "created_at: 2025-01-06T00:00:00+00:00\n");
  // The round trip relies on `lock: null` coming back as an empty optional; otherwise the
  // memberwise `==` would fail.
  auto back = parse_rollup_frontmatter_yaml(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, r);
}

// `extra` holds a nested map and `tags` a list, so skipping has to pass over whole values, not
// just one line. `~` is YAML's other spelling of null.
TEST(RollupFrontmatterTest, UnknownKeysAreSkippedWhateverTheyHold) {
  auto r = parse_rollup_frontmatter_yaml(
      "type: daily-rollup\ndate: 2025-01-02\nextra:\n  nested: {a: [1, 2]}\ntags: [x]\nperiod: day\n"
      "rollup_status: done\nrollup_version: static-v1\nlock: ~\ncreated_at: x\n");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->date, "2025-01-02");
  EXPECT_EQ(r->lock, std::nullopt);
  EXPECT_EQ(
      *rollup_frontmatter_to_yaml(*r),
      "type: daily-rollup\ndate: 2025-01-02\nperiod: day\nrollup_status: done\nrollup_version: static-v1\n"
      "lock: null\ncreated_at: x\n");
}

TEST(RollupFrontmatterTest, ReadingErrors) {
  // Supplies required keys, so that each case using it fails for its own reason and not for a
  // missing field.
  const std::string tail = "period: week\nrollup_status: done\nrollup_version: v\ncreated_at: x\n";
  struct Case {
    std::string yaml;
    const char* error;
  };
  // The last case leaves out `tail`, so several required keys are missing; the error names
  // `rollup_status`, the first of them in the record's order.
  const Case cases[] = {
      {"type: t\nweek: three\n" + tail,
       "week: invalid type: string \"three\", expected u32 at line 2 column 7"},
      {"type: t\n" + tail + "created_at: y\n", "duplicate field `created_at`"},
      {"type: t\n{a: b}: c\n" + tail, "invalid type: map, expected field identifier at line 2 column 1"},
      {"type: t\nperiod: week\n", "missing field `rollup_status`"},
  };
  for (const auto& c : cases) {
    auto r = parse_rollup_frontmatter_yaml(c.yaml);
    ASSERT_FALSE(r) << c.yaml;
    EXPECT_EQ(r.error().to_string(), c.error) << c.yaml;
  }
}

}  // namespace
}  // namespace tavrin::workers::rollup_processor
