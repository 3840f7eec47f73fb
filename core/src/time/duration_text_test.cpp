/*
 * Checks the choice of unit and the trimming of decimals through a table of nanosecond counts.
 */
#include "time/duration_text.h"

#include <gtest/gtest.h>

namespace tavrin::timefmt {
namespace {

TEST(DurationText, LargestUnitWithTheDecimalsNeeded) {
  using std::chrono::nanoseconds;
  struct Case {
    std::int64_t ns;
    const char* text;
  };
  // 999 and 1'000 sit on either side of a unit change; 1'000'001 needs its inner zeros kept.
  const Case cases[] = {
      {0, "0ns"},
      {999, "999ns"},
      {1'000, "1\u00b5s"},
      {12'500, "12.5\u00b5s"},
      {850'000'000, "850ms"},
      {1'000'001, "1.000001ms"},
      {1'500'000'000, "1.5s"},
      {1'000'000'000, "1s"},
      {61'000'000'001, "61.000000001s"},
      {-2'250'000'000, "-2.25s"},
  };
  for (const auto& c : cases) EXPECT_EQ(duration_text(nanoseconds{c.ns}), c.text) << c.ns;
  // Coarser durations convert implicitly, here to 1'234'000'000 ns.
  EXPECT_EQ(duration_text(std::chrono::milliseconds{1234}), "1.234s");
}

}  // namespace
}  // namespace tavrin::timefmt
