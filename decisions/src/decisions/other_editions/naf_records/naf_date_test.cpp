/*
 * Checks `naf_parse_date` against known day numbers, including signs, trimming and days past a
 * month's end, and against texts it must refuse.
 */
#include "decisions/other_editions/naf_records/naf_date.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(NafParseDate, ReadsDatesAndRollsDaysPastTheMonthEnd) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> days;
  };
  // The refused rows stop at different checks: `2025-1-01` has the wrong length, `2025--1-01` has
  // the right layout but a minus on its month, and `2025-01-32` reads as numbers but is out of
  // range.
  const Case cases[] = {
      {"1970-01-01", 0},
      {"1969-12-31", -1},
      {" 2025-01-01 ", 20089},
      {"2025-03-02", 20149},
      {"2025-02-30", 20149},  // 2 March
      {"2024-02-30", 19783},  // leap year: 1 March
      {"2025-12-31", 20453},
      {"2025-04-31", 20209},  // 1 May
      {"+999-01-01", -354650},
      {"-999-01-01", -1084405},
      {"2025-+1-+5", 20093},
      {"2025-13-01", std::nullopt},
      {"2025-00-10", std::nullopt},
      {"2025-01-00", std::nullopt},
      {"2025-01-32", std::nullopt},
      {"2025-1-01", std::nullopt},
      {"20250101", std::nullopt},
      {"2025/01/01", std::nullopt},
      {"2025-01-01T10", std::nullopt},
      {"2025-0a-01", std::nullopt},
      {"2025--1-01", std::nullopt},
      {"+-99-01-01", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(naf_parse_date(c.text), c.days) << c.text;
}

}  // namespace
}  // namespace tavrin::decisions
