/*
 * Checks replace_all on deletion, growth, missing matches and output that contains the searched
 * text again, then bounds its running time on a text made only of hits.
 */
#include "text/replace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace tavrin::text {
namespace {

TEST(ReplaceAllTest, EveryOccurrenceOnce) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    const char* result;
  };
  const Case cases[] = {
      {"****", "**", "", ""},       {"a&amp;amp;b", "&amp;", "&", "a&amp;b"},
      {"aaa", "a", "aa", "aaaaaa"}, {"none", "x", "y", "none"},
      {"", "x", "y", ""},
  };
  for (const Case& c : cases) {
    std::string s = c.text;
    replace_all(s, c.from, c.to);
    EXPECT_EQ(s, c.result) << c.text;
  }
}

// A text full of hits is rebuilt once, not moved along on every hit.
TEST(ReplaceAllTest, HugeTextsFullOfHitsAreQuick) {
  const std::string many(std::size_t{1} << 20, '*');
  auto best = std::chrono::steady_clock::duration::max();
  // The fastest of three runs counts, so a single stall of the machine does not fail the test.
  // Each run needs a fresh copy because replace_all changes its argument.
  for (int run = 0; run < 3; ++run) {
    std::string s = many;
    const auto start = std::chrono::steady_clock::now();
    replace_all(s, "**", "");
    best = std::min(best, std::chrono::steady_clock::now() - start);
    EXPECT_EQ(s, "");
  }
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(best).count(), 50);
  std::string grown(1000, 'a');
  replace_all(grown, "a", "<>");
  // 1000 hits each grow by one byte.
  EXPECT_EQ(grown.size(), 2000u);
}

}  // namespace
}  // namespace tavrin::text
