/*
 * Checks directive parsing, target matching and what observers receive. The filter belongs to the
 * whole process, so a test that depends on one installs its own first, and a LogCapture collects
 * the lines that pass it.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include "base/log_capture.h"

namespace tavrin::log {
namespace {

TEST(LogTest, FilterDirectivesPickLongestTargetPrefix) {
  ASSERT_TRUE(set_filter("info,tavrin::http=warn,tavrin::http::sse=debug"));
  struct Case {
    Level level;
    const char* target;
    bool passes;
  } cases[] = {
      {Level::info, "tavrin::services::config_service", true},
      {Level::debug, "tavrin::services::config_service", false},
      {Level::info, "tavrin::http", false},
      {Level::warn, "tavrin::http::server", true},
      {Level::info, "tavrin::httpx", true},  // a prefix only matches at a "::" boundary
      {Level::debug, "tavrin::http::sse", true},
  };
  for (const auto& c : cases) EXPECT_EQ(enabled(c.level, c.target), c.passes) << c.target;
  set_filter("info");
}

TEST(LogTest, InvalidDirectivesAreRefused) {
  EXPECT_FALSE(set_filter(""));
  // One bad item refuses the whole list; a bare "loud" would parse, as a target.
  EXPECT_FALSE(set_filter("tavrin=loud"));
  EXPECT_FALSE(set_filter("=info"));
}

TEST(LogTest, ObserversSeeOnlyLinesThatPassTheFilter) {
  ASSERT_TRUE(set_filter("info"));
  LogCapture capture;
  TV_INFO("tavrin::test", "Migrated {} -> {}", "a", "b");
  // enabled() turns this down before the text is formatted, so write() is never reached.
  TV_DEBUG("tavrin::test", "hidden {}", 1);
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "INFO tavrin::test: Migrated a -> b");
}

}  // namespace
}  // namespace tavrin::log
