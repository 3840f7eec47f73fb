// Calendar values without a zone (proleptic Gregorian) and instants on the UTC time line.
//
// Instants keep whole seconds and nanoseconds apart, so dates far from 1970 (year 1 to 9999
// and beyond) stay exact; a 64-bit count of nanoseconds would end in 2262.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>

namespace tavrin::timefmt {

struct Date {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..days_in_month
  auto operator<=>(const Date&) const = default;
};

// A wall-clock date and time, in no particular zone.
struct DateTime {
  Date date;
  int hour = 0;             // 0..23
  int minute = 0;           // 0..59
  int second = 0;           // 0..59
  std::uint32_t nanos = 0;  // 0..999'999'999
  auto operator<=>(const DateTime&) const = default;
};

// A moment on the UTC time line: whole seconds since 1970-01-01T00:00:00Z (floor) and the
// nanoseconds past that second.
struct Instant {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;
  auto operator<=>(const Instant&) const = default;
};

// The range of years that dates and instants convert within.
inline constexpr int kMinYear = -262143;
inline constexpr int kMaxYear = 262142;

bool is_leap_year(int year);
int days_in_month(int year, int month);  // 0 for a month outside 1..12
bool is_valid(const Date& date);
bool is_valid(const DateTime& dt);

// Days since 1970-01-01 (negative before it). `date` must be valid.
std::int64_t days_since_epoch(const Date& date);
// The date `days` after 1970-01-01; none outside kMinYear..kMaxYear.
std::optional<Date> date_from_days(std::int64_t days);
// The same for the day numbers that dates of records give (years -9999 to 9999); a day number
// beyond the year range gives the nearest date of the range instead of failing.
Date civil_from_days(std::int64_t days);

// 0 = Sunday .. 6 = Saturday.
int weekday(const Date& date);
// 1..366.
int day_of_year(const Date& date);

// The instant at which a clock `offset_seconds` ahead of UTC shows `wall`.
Instant to_instant(const DateTime& wall, int offset_seconds = 0);
// What a clock `offset_seconds` ahead of UTC shows at `instant`; none outside the year range.
std::optional<DateTime> to_datetime(Instant instant, int offset_seconds = 0);

// The current time from the system clock.
Instant now();

}  // namespace tavrin::timefmt
