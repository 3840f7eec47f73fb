/*
 * Checks the exact text each number printer gives. The cases include the awkward ends of the
 * ranges: negative zero, NaN, infinities, rounding that carries into a new digit, and the least
 * 64-bit integer. The unsigned group_thousands has a case of its own, past what the signed type
 * can hold.
 */
#include "text/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

namespace tavrin::text {
namespace {

TEST(NumberText, ShortestDecimalWithoutExponent) {
  struct Case {
    double value;
    const char* text;
  };
  // Zero has the single digit "0" and exponent 0, so it takes the whole-number path; -0.0 differs
  // from it only in the sign.
  const Case cases[] = {
      {2.0, "2"},
      {0.1, "0.1"},
      {-12.5, "-12.5"},
      {1e21, "1000000000000000000000"},
      {1.5e-7, "0.00000015"},
      {123456.789, "123456.789"},
      {-0.0, "-0"},
      {0.0, "0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(decimal_text(c.value), c.text) << c.text;
}

TEST(NumberText, FixedDecimals) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  // 0.125 is exact in binary, hence a true tie that goes to the even "0.12". 99.999 carries
  // through all its digits and gains one in front.
  const Case cases[] = {
      {12.345, 1, "12.3"},   {12.4, 1, "12.4"},
      {0.0, 2, "0.00"},      {2.675, 2, "2.67"},  // 2.675 is 2.67499...
      {0.125, 2, "0.12"},    {-1.005, 2, "-1.00"},
      {99.999, 2, "100.00"}, {3.7, 0, "4"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed_text(c.value, c.decimals), c.text) << c.value;
  EXPECT_EQ(fixed_text(INFINITY, 2), "inf");
}

TEST(NumberText, IntText) {
  EXPECT_EQ(int_text(0), "0");
  EXPECT_EQ(int_text(1234567), "1234567");
  EXPECT_EQ(int_text(-42), "-42");
  // This value has no positive counterpart in 64 bits, so negating it before printing would
  // overflow.
  EXPECT_EQ(int_text(INT64_MIN), "-9223372036854775808");
}

TEST(NumberText, GroupThousands) {
  // The sign must not count as a digit: -999 takes no comma, while -1000 takes one.
  const std::pair<std::int64_t, const char*> signed_cases[] = {{0, "0"},
                                                               {999, "999"},
                                                               {1000, "1,000"},
                                                               {1234, "1,234"},
                                                               {123456, "123,456"},
                                                               {1234567, "1,234,567"},
                                                               {-1000, "-1,000"},
                                                               {-1234, "-1,234"},
                                                               {-999, "-999"},
                                                               {INT64_MIN, "-9,223,372,036,854,775,808"}};
  for (const auto& [n, text] : signed_cases) EXPECT_EQ(group_thousands(n), text) << n;
  // The explicit type picks the unsigned overload; a plain int would convert equally well to both
  // and not compile.
  EXPECT_EQ(group_thousands(std::uint64_t{18446744073709551615u}), "18,446,744,073,709,551,615");
}

}  // namespace
}  // namespace tavrin::text
