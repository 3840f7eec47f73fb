/*
 * Checks fixed() in two steps: a table of chosen ties, near ties, negative and large values with
 * their expected text, then a sweep that compares it with std::to_chars. The sweep draws minute
 * sums, scales them, and derives from each a rounding tie and its neighbouring doubles, where an
 * error of one binary step already changes the last digit.
 */
#include "workers/time_rollups/rollup_texts.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace tavrin::workers::time_rollups {
namespace {

// The largest double has 309 digits before the point, so 400 characters hold it with its decimals.
// to_chars writes no terminator, so the string ends at `end`.
std::string reference(double value, int decimals) {
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  EXPECT_EQ(ec, std::errc());
  return std::string(buf, end);
}

TEST(FixedDecimals, RoundsTheExactBinaryValueTiesToEven) {
  struct Case {
    double value;
    int decimals;
    const char* want;
  };
  const Case cases[] = {
      {7.5, 0, "8"},
      {22.5, 0, "22"},
      {0.5, 0, "0"},
      {1.5, 0, "2"},
      {0.25, 1, "0.2"},
      {0.75, 1, "0.8"},
      {0.35, 1, "0.3"},
      {0.45, 1, "0.5"},  // 0.35 is below, 0.45 above
      {2.675, 2, "2.67"},
      {1.005, 2, "1.00"},
      {0.125, 2, "0.12"},
      {0.375, 2, "0.38"},
      {90, 1, "90.0"},
      {1.5, 2, "1.50"},
      {36.00000000000001, 1, "36.0"},
      {-0.04, 1, "-0.0"},
      {-0.0, 1, "-0.0"},
      {-2.5, 0, "-2"},
      {-7.25, 1, "-7.2"},
      {1e15 + 0.5, 1, "1000000000000000.5"},
      {123456789.06, 1, "123456789.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed(c.value, c.decimals), c.want) << c.value << " " << c.decimals;
}

// Sums of minute slices times reporting factors, and values right at and beside the ties, give
// what the exact formatter gives.
TEST(FixedDecimals, AgreesWithTheExactFormatterAcrossSumsAndNearTies) {
  // The fixed seed repeats the same values on each run, so a failure can be reproduced.
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> minutes(0, 60 * 24 * 31);
  std::uniform_real_distribution<double> factor(0.0, 3.0);
  for (int i = 0; i < 20000; ++i) {
    const double tracked = minutes(rng) / 8.0;
    const double values[] = {tracked, tracked * factor(rng), tracked / 60, tracked * 0.8 / 60,
                             -tracked * 0.3};
    for (double v : values)
      for (int decimals = 0; decimals <= 2; ++decimals) {
        EXPECT_EQ(fixed(v, decimals), reference(v, decimals)) << v;
        const double scale = std::pow(10.0, decimals);
        // Aims halfway between two printable values: 7.5 with one decimal gives (75 + 0.5) / 10 =
        // 7.55, between 7.5 and 7.6.
        const double tie = (std::floor(v * scale) + 0.5) / scale;
        for (double w : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e300)})
          EXPECT_EQ(fixed(w, decimals), reference(w, decimals)) << reference(w, 30);
      }
  }
  for (double v : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::max(), 1e12, 1e-320})
    EXPECT_EQ(fixed(v, 1), reference(v, 1));
}

}  // namespace
}  // namespace tavrin::workers::time_rollups
