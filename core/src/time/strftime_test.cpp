/*
 * Checks format() and format_utc() against fixed texts, partly by tables whose rows pair a pattern
 * or a date with the exact output.
 */
#include "time/strftime.h"

#include <gtest/gtest.h>

namespace tavrin::timefmt {
namespace {

TEST(Format, SpecifierTable) {
  // A Friday with single-digit fields, so missing padding shows, and a fraction that %.f writes
  // with three digits and %.9f with nine.
  const DateTime dt{{2024, 1, 5}, 7, 8, 9, 120'000'000};
  struct Case {
    const char* pattern;
    const char* expected;
  };
  const Case cases[] = {
      {"%Y%m%d %H%M%S", "20240105 070809"},
      {"%Y%m%d-%H%M%S", "20240105-070809"},
      {"%Y-%m-%dT%H:%M", "2024-01-05T07:08"},
      {"%A, %B %-d, %Y", "Friday, January 5, 2024"},
      {"%a, %b %-d", "Fri, Jan 5"},
      {"%d.%m.%y %e|%_m|%I %p", "05.01.24  5| 1|07 AM"},
      {"%j %u %w", "005 5 5"},
      {"%F %T %R", "2024-01-05 07:08:09 07:08"},
      {"%S%.f|%S%.3f|%S%.9f|%f", "09.120|09.120|09.120000000|120000000"},
      {"100%% %n%t", "100% \n\t"},
      {"%Q %", "%Q %"},
  };
  // The pattern is printed on failure, as the rows share one check.
  for (const auto& c : cases) EXPECT_EQ(format(dt, c.pattern), c.expected) << c.pattern;
}

TEST(Format, YearsOutsideFourDigits) {
  EXPECT_EQ(format({{999, 3, 4}}, "%Y/%m/%d"), "0999/03/04");
  EXPECT_EQ(format({{7, 3, 4}}, "%Y"), "0007");
  EXPECT_EQ(format({{-1, 3, 4}}, "%Y"), "-0001");
  EXPECT_EQ(format({{12345, 3, 4}}, "%Y"), "+12345");
}

TEST(Format, OffsetsAndEpochSeconds) {
  const DateTime dt{{2024, 5, 6}, 1, 30};
  EXPECT_EQ(format(dt, "%Y-%m-%d %H:%M:%S %z", 2 * 3600), "2024-05-06 01:30:00 +0200");
  EXPECT_EQ(format(dt, "%:z|%Z", -(9 * 3600 + 30 * 60)), "-09:30|-09:30");
  EXPECT_EQ(format(dt, "%Z", 3600, "CET"), "CET");
  EXPECT_EQ(format(dt, "%s", 2 * 3600), "1714951800");  // 2024-05-05T23:30:00Z
}

TEST(Format, WeekNumbers) {
  struct Case {
    Date date;
    const char* expected;  // "%G-W%V %U %W"
  };
  // The first two rows lie near a year's edge, where %G leaves the calendar year: Sunday
  // 2021-01-03 belongs with Thursday 2020-12-31, day 366, so (366 - 1) / 7 + 1 gives week 53 of
  // 2020.
  const Case cases[] = {
      {{2024, 12, 30}, "2025-W01 52 53"},
      {{2021, 1, 3}, "2020-W53 01 00"},
      {{2024, 1, 15}, "2024-W03 02 03"},
  };
  for (const auto& c : cases) EXPECT_EQ(format(DateTime{c.date}, "%G-W%V %U %W"), c.expected);
}

TEST(Format, UtcInstant) {
  EXPECT_EQ(format_utc(Instant{0, 0}, "%Y-%m-%d %H:%M:%S"), "1970-01-01 00:00:00");
  // One second before the epoch must fall into the previous day and year, not round towards zero.
  EXPECT_EQ(format_utc(Instant{-1, 0}, "%Y-%m-%d %H:%M:%S"), "1969-12-31 23:59:59");
  // Beyond the calendar's range the seconds stand in for the text.
  EXPECT_EQ(format_utc(Instant{INT64_MAX, 0}, "%Y"), std::to_string(INT64_MAX));
}

}  // namespace
}  // namespace tavrin::timefmt
