#include "time/capture_time.h"

#include <gtest/gtest.h>

#include "time/scoped_tz.h"
#include "time/strftime.h"

namespace tavrin::timefmt {
namespace {

struct DayCase {
  const char* tz;
  const char* text;
  std::int64_t millis;
  const char* day;
  bool unreadable;
};

TEST(CaptureDay, ReadingsAndLocalDay) {
  const DayCase cases[] = {
      {"UTC", "", 0, "", false},
      {"UTC", "1970-01-01T00:00:01.750Z", 1000, "1970-01-01", false},
      {"America/New_York", "1970-01-01T00:00:01.750Z", 1000, "1969-12-31", false},
      {"UTC", "1970-01-01T01:00:00+01:00", 0, "1970-01-01", false},
      {"Asia/Tokyo", "1969-12-31T23:59:59Z", -1000, "1969-12-31", false},
      {"Asia/Tokyo", "1969-12-31T23:59:59.5Z", -1000, "1969-12-31", false},
      // Without an offset the text is UTC, not local time.
      {"Asia/Tokyo", "2024-05-06T07:08:09", 1714979289000, "2024-05-06", false},
      {"Asia/Tokyo", "2024-05-06T20:08:09.999", 1715026089000, "2024-05-07", false},
      // A date with a clock time lacking seconds is read by its first ten bytes, midnight UTC.
      {"UTC", "2024-05-06 07:08", 1714953600000, "2024-05-06", false},
      {"America/New_York", "2024-05-06 07:08", 1714953600000, "2024-05-05", false},
      {"UTC", "2024-05-06garbage", 1714953600000, "2024-05-06", false},
      // The local day around New York's spring-forward change.
      {"America/New_York", "2024-03-10T06:59:00Z", 1710053940000, "2024-03-10", false},
      {"America/New_York", "2024-03-10T04:59:00Z", 1710046740000, "2024-03-09", false},
      // Unreadable texts: the day is cut from the text.
      {"UTC", "garbage", 0, "garbage", true},
      {"UTC", "not a date at all", 0, "not a date", true},
      {"UTC", "2024-13-01T00:00:00Z", 0, "2024-13-01", true},
      {"UTC", "abcdefghi\xc3\xa9xyz", 0, "abcdefghi", true},  // no half of "é"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + c.text);
    ScopedTz tz(c.tz);
    const CaptureDay r = capture_day(c.text);
    EXPECT_EQ(r.millis, c.millis);
    EXPECT_EQ(r.day, c.day);
    EXPECT_EQ(r.unreadable, c.unreadable);
  }
}

TEST(CaptureInstant, LenientReadingOrNow) {
  struct Case {
    const char* text;
    const char* stamp;  // "%Y%m%d %H%M%S" of the UTC instant; nullptr: current time
  };
  const Case cases[] = {
      {"2024-05-06T01:30:00+02:00", "20240505 233000"},
      {"2024-05-06 07:08:09Z", "20240506 070809"},
      {"2024-05-06t07:08:09z \t", "20240506 070809"},
      {"0999-05-06T07:08:09Z", "09990506 070809"},
      {"", nullptr},
      {"2024-05-06T07:08:09", nullptr},
      {"yesterday", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Instant before = now();
    const CaptureInstant r = capture_instant_or_now(c.text);
    EXPECT_EQ(r.from_text, c.stamp != nullptr);
    if (c.stamp) {
      EXPECT_EQ(format_utc(r.instant, "%Y%m%d %H%M%S"), c.stamp);
    } else {
      EXPECT_GE(r.instant, before);
      EXPECT_LE(r.instant.seconds, now().seconds);
    }
  }
}

TEST(CaptureInstant, ReadingsInOrder) {
  EXPECT_FALSE(read_capture_instant(""));
  EXPECT_FALSE(read_capture_instant("2024-05-0"));
  EXPECT_EQ(read_capture_instant("2024-05-06T07:08:09.25+00:00"), (Instant{1714979289, 250'000'000}));
  EXPECT_EQ(read_capture_instant("2024-05-06T07:08:09.25"), (Instant{1714979289, 250'000'000}));
}

}  // namespace
}  // namespace tavrin::timefmt
