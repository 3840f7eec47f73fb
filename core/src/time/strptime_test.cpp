/*
 * Checks the readers against accepted and refused texts, many of them in tables. The minute form
 * from minute_text.h is tested in both directions, while the parse functions are called with
 * explicit patterns. Many failing cases compare the exact error text, so a change of wording
 * breaks them.
 */
#include "time/strptime.h"

#include <gtest/gtest.h>

#include "time/minute_text.h"

namespace tavrin::timefmt {
namespace {

struct MinuteCase {
  const char* text;
  const char* error;  // nullptr: reads
  DateTime expected;
};

TEST(MinuteText, ReadsOnlyTheWholeMinuteForm) {
  const MinuteCase cases[] = {
      {"2025-03-14T09:05", nullptr, {{2025, 3, 14}, 9, 5}},
      {"2024-02-29T23:59", nullptr, {{2024, 2, 29}, 23, 59}},
      {"0999-01-01T00:00", nullptr, {{999, 1, 1}, 0, 0}},
      {"2025-3-4T9:5", nullptr, {{2025, 3, 4}, 9, 5}},  // month to minute take one or two digits
      {"2025-03-14T09:05:30", "trailing input", {}},
      {"2025-03-14T09:05Z", "trailing input", {}},
      {"2025-03-14", "premature end of input", {}},
      {"2025-03-14T09", "premature end of input", {}},
      {"", "premature end of input", {}},
      {"2025-03-14 09:05", "input contains invalid characters", {}},
      {"2025-03-14t09:05", "input contains invalid characters", {}},
      {"25-03-14T09:05", "input contains invalid characters", {}},
      {"2025-x3-14T09:05", "input contains invalid characters", {}},
      {"2025-13-14T09:05", "input is out of range", {}},
      {"2025-00-14T09:05", "input is out of range", {}},
      {"2025-03-14T24:00", "input is out of range", {}},
      {"2025-03-14T09:60", "input is out of range", {}},
      {"2025-02-30T09:05", "input is out of range", {}},
      {"2023-02-29T09:05", "input is out of range", {}},
  };
  for (const auto& c : cases) {
    // Names the row in the failure output, as all rows share the same checks.
    SCOPED_TRACE(c.text);
    auto r = parse_minute_text(c.text);
    if (c.error) {
      // Stops the test if the text was read after all, since error() is used next.
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().to_string(), c.error);
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().to_string();
      EXPECT_EQ(*r, c.expected);
    }
  }
}

TEST(MinuteText, WritesFourDigitYearAndTwoDigitFields) {
  // The 45 seconds are dropped from the text, so only a time with zero seconds, like dt below,
  // survives the round trip.
  EXPECT_EQ(minute_text({{2025, 3, 1}, 7, 30, 45}), "2025-03-01T07:30");
  EXPECT_EQ(minute_text({{33, 1, 2}, 0, 5}), "0033-01-02T00:05");
  const DateTime dt{{2025, 12, 31}, 23, 59};
  EXPECT_EQ(*parse_minute_text(minute_text(dt)), dt);
}

// Bank statement dates are tried in a fixed order, so a pattern must refuse what the next
// one in line is for.
TEST(ParseDate, PatternsRefuseEachOthersForms) {
  struct Case {
    const char* text;
    const char* pattern;
    bool reads;
    Date expected;
  };
  // The 13/05/2024 rows show the split: 13 is out of range as a month, so only the day-first
  // pattern reads it. 05.01.2024 fails under %y because that takes 20 and leaves 24 as trailing
  // input.
  const Case cases[] = {
      {"2024-01-05", "%Y-%m-%d", true, {2024, 1, 5}},
      {"2024-1-5", "%Y-%m-%d", true, {2024, 1, 5}},
      {"05.01.2024", "%d.%m.%Y", true, {2024, 1, 5}},
      {"05.01.24", "%d.%m.%Y", false, {}},  // a two-digit year is not %Y
      {"05.01.24", "%d.%m.%y", true, {2024, 1, 5}},
      {"05.01.69", "%d.%m.%y", true, {2069, 1, 5}},
      {"05.01.70", "%d.%m.%y", true, {1970, 1, 5}},
      {"05.01.2024", "%d.%m.%y", false, {}},
      {"20240105", "%Y%m%d", true, {2024, 1, 5}},
      {"01/05/2024", "%m/%d/%Y", true, {2024, 1, 5}},
      {"13/05/2024", "%m/%d/%Y", false, {}},
      {"13/05/2024", "%d/%m/%Y", true, {2024, 5, 13}},
      {"2024:01:05 10:11:12", "%Y:%m:%d %H:%M:%S", true, {2024, 1, 5}},
      {"5 jan 2024", "%d %b %Y", true, {2024, 1, 5}},
      {"5 JANUARY 2024", "%d %B %Y", true, {2024, 1, 5}},
      {"Friday, January 5, 2024", "%A, %B %-d, %Y", true, {2024, 1, 5}},
      {"Monday, January 5, 2024", "%A, %B %-d, %Y", false, {}},  // weekday disagrees
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    auto r = parse_date(c.text, c.pattern);
    EXPECT_EQ(r.has_value(), c.reads);
    // The result is tested again because EXPECT_EQ goes on after a mismatch, and a failed result
    // has no date to compare.
    if (c.reads && r) {
      EXPECT_EQ(*r, c.expected);
    }
  }
}

TEST(ParseDateTime, FractionsOffsetsAndMissingFields) {
  // Twelve digits, of which the last three are consumed but not kept.
  auto frac = parse_datetime("2024-05-06T07:08:09.123456789123", "%Y-%m-%dT%H:%M:%S%.f");
  ASSERT_TRUE(frac);
  EXPECT_EQ(frac->nanos, 123456789u);
  auto whole = parse_datetime("2024-05-06T07:08:09", "%Y-%m-%dT%H:%M:%S%.f");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->nanos, 0u);
  // The dot commits the text to a fraction, so at least one digit must follow.
  EXPECT_EQ(parse_datetime("2024-05-06T07:08:09.", "%Y-%m-%dT%H:%M:%S%.f").error().to_string(),
            "premature end of input");
  EXPECT_EQ(parse_datetime("2024-05-06T07:08:09.5", "%Y-%m-%dT%H:%M:%S%.3f").error().to_string(),
            "premature end of input");

  // Second 60 passes the scanner and is stored as 59, not carried into the next year.
  auto leap = parse_datetime("2016-12-31T23:59:60", "%Y-%m-%dT%H:%M:%S");
  ASSERT_TRUE(leap);
  EXPECT_EQ(leap->second, 59);

  auto off = parse_offset_datetime("2024-05-06 07:08:09 -0330", "%Y-%m-%d %H:%M:%S %z");
  ASSERT_TRUE(off);
  EXPECT_EQ(off->offset_seconds, -(3 * 3600 + 30 * 60));
  // Hour 24 is well formed but past the limit of 23.
  EXPECT_EQ(parse_offset_datetime("2024-05-06 07:08:09 +24:00", "%Y-%m-%d %H:%M:%S %z").error().to_string(),
            "input is out of range");

  // The text matches its pattern in full here and in the next check; what is missing is the hour
  // in this one and the offset in the other.
  EXPECT_EQ(parse_datetime("2024-05-06", "%Y-%m-%d").error().to_string(),
            "input is not enough for unique date and time");
  EXPECT_EQ(parse_offset_datetime("2024-05-06 07:08", "%Y-%m-%d %H:%M").error().to_string(),
            "input is not enough for unique date and time");
  // The pattern is refused before the text is read, otherwise the missing dash would be reported
  // as premature end.
  EXPECT_EQ(parse_date("2024", "%Y-%Q").error().to_string(), "bad or unsupported format string");

  // %H takes a single digit here, as the colon ends the number.
  auto t = parse_time("7:05", "%H:%M");
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, (TimeOfDay{7, 5, 0, 0}));
}

}  // namespace
}  // namespace tavrin::timefmt
