/*
 * Checks the calendar arithmetic against known dates, at the ends of the year range and on both
 * sides of 1970. Round trips show that the conversions agree with each other, and fixed day
 * numbers tie them to the real calendar.
 */
#include "time/civil.h"

#include <gtest/gtest.h>

namespace tavrin::timefmt {
namespace {

TEST(Civil, DaysRoundTripAcrossTheRange) {
  // Samples from about year -768 to 10183, so dates before year 0 and many leap rules are crossed.
  for (std::int64_t days = -1'000'000; days <= 3'000'000; days += 997) {
    const auto d = date_from_days(days);
    ASSERT_TRUE(d);
    ASSERT_TRUE(is_valid(*d));
    ASSERT_EQ(days_since_epoch(*d), days);
  }
  EXPECT_EQ(days_since_epoch({1970, 1, 1}), 0);
  EXPECT_EQ(days_since_epoch({2000, 3, 1}), 11017);
  EXPECT_EQ(days_since_epoch({1, 1, 1}), -719162);
  EXPECT_EQ(date_from_days(days_since_epoch({kMaxYear, 12, 31})), (Date{kMaxYear, 12, 31}));
  // One day past the last date must fail, which pins the limit exactly.
  EXPECT_FALSE(date_from_days(days_since_epoch({kMaxYear, 12, 31}) + 1));
}

TEST(Civil, CivilFromDaysNeverFails) {
  EXPECT_EQ(civil_from_days(0), (Date{1970, 1, 1}));
  EXPECT_EQ(civil_from_days(20089), (Date{2025, 1, 1}));
  EXPECT_EQ(civil_from_days(19846), (Date{2024, 5, 3}));
  EXPECT_EQ(civil_from_days(-1), (Date{1969, 12, 31}));
  // Year 0 is a leap year here, as it divides by 400.
  EXPECT_EQ(civil_from_days(days_since_epoch({0, 2, 29})), (Date{0, 2, 29}));
  EXPECT_EQ(civil_from_days(std::int64_t{1} << 40), (Date{kMaxYear, 12, 31}));
  EXPECT_EQ(civil_from_days(-(std::int64_t{1} << 40)), (Date{kMinYear, 1, 1}));
}

TEST(Civil, CalendarRules) {
  EXPECT_TRUE(is_valid(Date{2000, 2, 29}));
  EXPECT_FALSE(is_valid(Date{1900, 2, 29}));
  EXPECT_FALSE(is_valid(Date{2024, 4, 31}));
  EXPECT_FALSE(is_valid(Date{2024, 13, 1}));
  EXPECT_EQ(weekday({1970, 1, 1}), 4);
  EXPECT_EQ(weekday({2024, 1, 5}), 5);
  // Day number -4, where a plain remainder would be negative.
  EXPECT_EQ(weekday({1969, 12, 28}), 0);
  EXPECT_EQ(day_of_year({2024, 12, 31}), 366);
}

TEST(Civil, InstantsAndOffsets) {
  const DateTime wall{{2024, 5, 6}, 1, 30, 0, 42};
  const Instant at = to_instant(wall, 2 * 3600);
  EXPECT_EQ(at, (Instant{1714951800, 42}));
  EXPECT_EQ(to_datetime(at, 2 * 3600), wall);
  EXPECT_EQ(to_datetime(at), (DateTime{{2024, 5, 5}, 23, 30, 0, 42}));
  EXPECT_EQ(to_datetime(Instant{-1, 0}), (DateTime{{1969, 12, 31}, 23, 59, 59}));
  // Must be refused before any offset is added.
  EXPECT_FALSE(to_datetime(Instant{INT64_MIN, 0}));
}

}  // namespace
}  // namespace tavrin::timefmt
