/*
 * Runs parse_decimal_number over a table of texts with the exact value or refusal wanted for each,
 * then over spellings of nan in a loop of their own.
 */
#include "decisions/other_editions/naf_records/map_number.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(ParseDecimalNumber, ReadsTheDecimalGrammarOnly) {
  struct Case {
    std::string_view text;
    std::optional<double> want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // 1e400 and 1e-400 lie outside the range of a double, so they reach the reader's out-of-range
  // branch: too_large finds 1 + 400 > 0 for the first and 1 - 400 < 0 for the second.
  const Case cases[] = {
      {"1200", 1200},
      {"+12.5", 12.5},
      {"-0.25", -0.25},
      {".5", 0.5},
      {"3.", 3},
      {"2e3", 2000},
      {"1E-2", 0.01},
      {"1e+2", 100},
      {"007", 7},
      {"inf", inf},
      {"-Infinity", -inf},
      {"INF", inf},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"--1", std::nullopt},
      {"+-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1 200", std::nullopt},
      {"0x10", std::nullopt},
      {"1,5", std::nullopt},
      {".", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"nan(1)", std::nullopt},
      {"infinit", std::nullopt},
      {"about 1200", std::nullopt},
      {"1_200", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_decimal_number(c.text);
    EXPECT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got && c.want) {
      EXPECT_EQ(*got, *c.want) << c.text;
    }
  }
  // NaN compares unequal to itself, so it could not pass the EXPECT_EQ on values above.
  for (std::string_view nan : {"nan", "NaN", "-nan", "+NAN"}) {
    const auto got = parse_decimal_number(nan);
    ASSERT_TRUE(got) << nan;
    EXPECT_TRUE(std::isnan(*got)) << nan;
  }
}

}  // namespace
}  // namespace tavrin::decisions
