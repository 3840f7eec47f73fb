/*
 * Checks both RFC 3339 parsers and the writers with tables of texts. The reading cases pin the
 * exact error texts as well as the results, so a change in the order of checks can show up as a
 * different message. The writing cases also read their output back, which ties formatter and
 * parser together.
 */
#include "time/rfc3339.h"

#include <gtest/gtest.h>

namespace tavrin::timefmt {
namespace {

constexpr auto kStrict = Rfc3339Reading::strict;
constexpr auto kLenient = Rfc3339Reading::lenient;

// A row with `error` must fail with that very text; the others must read and come back as `utc`.
// The way back goes through utc_z_text, so a fault in the writer shows up here too.
TEST(Rfc3339, Reading) {
  struct Case {
    const char* text;
    Rfc3339Reading reading;
    const char* error;  // nullptr: reads as `utc`
    const char* utc;    // the instant written back as UTC with Z
  };
  // Taking off +02:00 moves 01:30 to the day before. Ten fraction digits are cut to nine, and
  // second 60 reads as 59. The "+0200" refused here is accepted by parse_rfc3339_secs.
  const Case cases[] = {
      {"2024-05-06T01:30:00+02:00", kStrict, nullptr, "2024-05-05T23:30:00Z"},
      {"2024-05-06t07:08:09z", kStrict, nullptr, "2024-05-06T07:08:09Z"},
      {"2024-05-06 07:08:09Z", kStrict, nullptr, "2024-05-06T07:08:09Z"},
      {"2024-05-06T07:08:09.5-03:30", kStrict, nullptr, "2024-05-06T10:38:09.500Z"},
      {"2024-05-06T07:08:09.1234567891Z", kStrict, nullptr, "2024-05-06T07:08:09.123456789Z"},
      {"2016-12-31T23:59:60Z", kStrict, nullptr, "2016-12-31T23:59:59Z"},
      {"2024-05-06T07:08:09-00:00", kStrict, nullptr, "2024-05-06T07:08:09Z"},
      {"2024-05-06T07:08:09+23:59", kStrict, nullptr, "2024-05-05T07:09:09Z"},
      {"2024-05-06T07:08:09", kStrict, "premature end of input", nullptr},
      {"2024-05-06T07:08", kStrict, "premature end of input", nullptr},
      {"2024-05-06T07:08:09.Z", kStrict, "input contains invalid characters", nullptr},
      {"2024-05-06_07:08:09Z", kStrict, "input contains invalid characters", nullptr},
      {"2024-5-06T07:08:09Z", kStrict, "input contains invalid characters", nullptr},
      {"2024-05-06T07:08:09+0200", kStrict, "input contains invalid characters", nullptr},
      {"2024-05-06T07:08:09 Z", kStrict, "input contains invalid characters", nullptr},
      {"2024-05-06T07:08:09Z ", kStrict, "trailing input", nullptr},
      {"2024-05-06T07:08:09Zx", kStrict, "trailing input", nullptr},
      {"2024-02-30T07:08:09Z", kStrict, "input is out of range", nullptr},
      {"2024-05-06T24:00:00Z", kStrict, "input is out of range", nullptr},
      {"2024-05-06T07:08:09+24:00", kStrict, "input is out of range", nullptr},
      {"2024-05-06T07:08:09+05:60", kStrict, "input is out of range", nullptr},
      {"", kStrict, "premature end of input", nullptr},
      // Lenient: white space may follow the separator and end the text, nothing else.
      {"2024-05-06 07:08:09Z", kLenient, nullptr, "2024-05-06T07:08:09Z"},
      {"2024-05-06T  07:08:09Z", kLenient, nullptr, "2024-05-06T07:08:09Z"},
      {"2024-05-06T07:08:09+02:00 \n", kLenient, nullptr, "2024-05-06T05:08:09Z"},
      {" 2024-05-06T07:08:09Z", kLenient, "input contains invalid characters", nullptr},
      {"2024-05-06T07:08:09Z x", kLenient, "trailing input", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_rfc3339(c.text, c.reading);
    if (c.error) {
      // ASSERT rather than EXPECT, because error() on the next line needs a failed result. It
      // leaves the whole test, so later rows do not run.
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().to_string(), c.error);
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().to_string();
      EXPECT_EQ(utc_z_text(r->instant()), c.utc);
    }
  }
}

// Looks at the stored parts, since the instant alone cannot show which wall time and offset were
// written.
TEST(Rfc3339, KeepsTheWallTimeAndOffsetAsWritten) {
  auto r = parse_rfc3339("0999-01-02T03:04:05-09:30");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->wall, (DateTime{{999, 1, 2}, 3, 4, 5}));
  // -34200 seconds: the minutes take the sign too, instead of being added back to -9 hours.
  EXPECT_EQ(r->offset_seconds, -(9 * 3600 + 30 * 60));
}

TEST(Rfc3339, Writing) {
  // Seconds and nanos are left at 0; the rows below bring their own nanos.
  const Instant base = to_instant({{2026, 3, 1}, 9, 30});
  struct Case {
    std::uint32_t nanos;
    const char* config;  // +00:00, fewest digits
    const char* z;       // Z, fewest digits
  };
  const Case cases[] = {
      {0, "2026-03-01T09:30:00+00:00", "2026-03-01T09:30:00Z"},
      {500'000'000, "2026-03-01T09:30:00.500+00:00", "2026-03-01T09:30:00.500Z"},
      {123'456'000, "2026-03-01T09:30:00.123456+00:00", "2026-03-01T09:30:00.123456Z"},
      {123'456'700, "2026-03-01T09:30:00.123456700+00:00", "2026-03-01T09:30:00.123456700Z"},
      {1, "2026-03-01T09:30:00.000000001+00:00", "2026-03-01T09:30:00.000000001Z"},
  };
  for (const auto& c : cases) {
    const Instant at{base.seconds, c.nanos};
    EXPECT_EQ(config_timestamp_text(at), c.config);
    EXPECT_EQ(utc_z_text(at), c.z);
    // The same text for each row: half a second is cut off, not rounded up.
    EXPECT_EQ(utc_z_seconds_text(at), "2026-03-01T09:30:00Z");
    // What is written reads back as the same instant.
    EXPECT_EQ(parse_rfc3339(config_timestamp_text(at))->instant(), at);
  }
  EXPECT_EQ(format_rfc3339(Instant{base.seconds, 0}, 2 * 3600), "2026-03-01T11:30:00+02:00");
  // 7 ns cut to three digits shows as .000, and z_for_utc has no effect because the offset is not
  // zero.
  EXPECT_EQ(format_rfc3339(Instant{base.seconds, 7}, -3 * 3600, {FractionDigits::three, true}),
            "2026-03-01T06:30:00.000-03:00");
  // This instant has seconds -1, so it covers the rounding down before 1970.
  EXPECT_EQ(format_rfc3339(to_instant({{1969, 12, 31}, 23, 59, 59})), "1969-12-31T23:59:59+00:00");
}

TEST(Rfc3339, SecondsOfTheFixedForm) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> secs;
  };
  // Offsets written +0100 and +01 give the same second as 10:00:00Z. 09:59:60 also counts on to
  // 10:00:00, and 31 February counts on to midnight of 3 March, 1772496000. Blanks around the text
  // are dropped, but a missing zone, a dot without digits or a one-digit offset gives no value.
  const Case cases[] = {
      {"2026-01-05T10:00:00Z", 1767607200},        {"  2026-01-05 10:00:00+01:00 ", 1767603600},
      {"2026-01-05t10:00:00.123456z", 1767607200}, {"2026-01-05T10:00:00", std::nullopt},
      {"2026-01-05T10:00:00.Z", std::nullopt},     {"2026-01-05T11:00:00+0100", 1767607200},
      {"2026-01-05T11:00:00+01", 1767607200},      {"2026-01-05T11:00:00+1", std::nullopt},
      {"2026-01-05T11:00:00+01:0", std::nullopt},  {"2026-01-05T09:59:60Z", 1767607200},
      {"2026-02-31T00:00:00Z", 1772496000},        {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-01-05T10:00:00Zx", std::nullopt},     {"2026-01-05T10:00:00-00:30", 1767609000},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339_secs(c.text), c.secs) << c.text;
}

}  // namespace
}  // namespace tavrin::timefmt
