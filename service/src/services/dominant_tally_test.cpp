/*
 * Checks the two limits of dominant_tally_key on either side of their edges, the empty inputs, and
 * which key wins a tie.
 */
#include "services/dominant_tally.h"

#include <gtest/gtest.h>

namespace tavrin::services {
namespace {

TEST(DominantTallyKey, Thresholds) {
  struct Case {
    const char* name;
    Tally tally;
    std::uint64_t total;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"exactly a quarter", {{"Oslo", 3}}, 12, "Oslo"},
      {"below a quarter", {{"Oslo", 3}}, 13, std::nullopt},
      {"fewer than three", {{"Oslo", 2}}, 4, std::nullopt},
      {"five per cent", {{"Oslo", 5}, {"Bergen", 4}}, 100, std::nullopt},
      {"highest wins", {{"Oslo", 2}, {"Bergen", 7}, {"Tromsø", 3}}, 10, "Bergen"},
      {"empty tally", {}, 10, std::nullopt},
      {"zero total", {{"Oslo", 3}}, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dominant_tally_key(c.tally, c.total), c.expected);
  }
}

TEST(DominantTallyKey, TieGoesToLastInIterationOrder) {
  const Tally tally{{"Oslo", 4}, {"Bergen", 4}, {"Tromsø", 4}};
  // The order of an unordered_map is not specified, so the expected key is found by walking the
  // same map instead of being written down. 4 of 8 is a half, so both limits are met and only the
  // tie decides.
  std::string last;
  for (const auto& [key, count] : tally) last = key;
  EXPECT_EQ(dominant_tally_key(tally, 8), last);
}

}  // namespace
}  // namespace tavrin::services
