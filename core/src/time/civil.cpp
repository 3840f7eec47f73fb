/*
 * Converts between dates, wall-clock times and instants by way of a day number counted from
 * 1970-01-01. days_since_epoch and date_from_days are inverses within the year range, and the
 * other conversions rest on them. Days and seconds before 1970 are negative, so they are split
 * with floor_div to land on the right day. days_since_epoch does not check its date; is_valid is
 * the check for that.
 */
#include "time/civil.h"

#include <chrono>

namespace tavrin::timefmt {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Rounds down where `/` rounds toward zero: second -1 belongs to day -1, but -1 / 86400 gives 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

bool is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[month - 1];
}

bool is_valid(const Date& d) {
  // A bad month needs no test of its own: days_in_month gives 0, which no day from 1 up can
  // satisfy.
  return d.year >= kMinYear && d.year <= kMaxYear && d.day >= 1 && d.day <= days_in_month(d.year, d.month);
}

bool is_valid(const DateTime& dt) {
  return is_valid(dt.date) && dt.hour >= 0 && dt.hour < 24 && dt.minute >= 0 && dt.minute < 60 &&
         dt.second >= 0 && dt.second < 60 && dt.nanos < 1'000'000'000u;
}

// Civil-from-days and days-from-civil on 400-year eras (H. Hinnant's public-domain algorithms),
// in 64-bit so the whole year range converts.
std::int64_t days_since_epoch(const Date& d) {
  // Years are counted from March, which puts the leap day last. January and February therefore
  // belong to the year before.
  const std::int64_t y = static_cast<std::int64_t>(d.year) - (d.month <= 2 ? 1 : 0);
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t m = d.month;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 2000-03-01 the era is 5 and doe is 0, so 5 * 146097 - 719468 gives 11017.
  return era * 146097 + doe - 719468;
}

std::optional<Date> date_from_days(std::int64_t days) {
  // Beyond this the arithmetic below could overflow; the year check then rejects anyway.
  if (days < -200'000'000 || days > 200'000'000) return std::nullopt;
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. On the last day of an era, doe 146096, this
  // gives 145999 / 365 = 399; without the last term it would be 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  if (year < kMinYear || year > kMaxYear) return std::nullopt;
  return Date{static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
}

Date civil_from_days(std::int64_t days) {
  if (auto date = date_from_days(days)) return *date;
  return days < 0 ? Date{kMinYear, 1, 1} : Date{kMaxYear, 12, 31};
}

int weekday(const Date& date) {
  const std::int64_t days = days_since_epoch(date);
  // 1970-01-01 was a Thursday.
  return static_cast<int>(((days % 7) + 7 + 4) % 7);
}

int day_of_year(const Date& date) {
  return static_cast<int>(days_since_epoch(date) - days_since_epoch(Date{date.year, 1, 1})) + 1;
}

Instant to_instant(const DateTime& wall, int offset_seconds) {
  // A clock ahead of UTC reaches the same wall time earlier, hence the subtraction: 01:30 at
  // +02:00 is 23:30 UTC the day before.
  const std::int64_t seconds = days_since_epoch(wall.date) * kSecondsPerDay + wall.hour * 3600 +
                               wall.minute * 60 + wall.second - offset_seconds;
  return Instant{seconds, wall.nanos};
}

std::optional<DateTime> to_datetime(Instant instant, int offset_seconds) {
  // Leaves room to add the offset without overflow; such instants lie far outside the year range
  // anyway.
  if (instant.seconds > INT64_MAX / 2 || instant.seconds < INT64_MIN / 2) return std::nullopt;
  const std::int64_t local = instant.seconds + offset_seconds;
  const std::int64_t days = floor_div(local, kSecondsPerDay);
  const std::int64_t secs = local - days * kSecondsPerDay;
  auto date = date_from_days(days);
  if (!date) return std::nullopt;
  return DateTime{*date, static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                  static_cast<int>(secs % 60), instant.nanos};
}

Instant now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // Floored so that the remainder is not negative and fits the unsigned nanos.
  const std::int64_t seconds = floor_div(ns, 1'000'000'000);
  return Instant{seconds, static_cast<std::uint32_t>(ns - seconds * 1'000'000'000)};
}

}  // namespace tavrin::timefmt
