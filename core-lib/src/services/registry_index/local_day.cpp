/*
 * Converts between calendar dates, day counts and Unix seconds, in local time through the C
 * library and in UTC by plain arithmetic. The two day-count functions are inverses, which the date
 * parser uses to reject days that do not exist.
 */
#include "services/registry_index/local_day.h"

#include <fmt/core.h>

#include <cmath>
#include <ctime>
#include <limits>

namespace tavrin::services {

namespace {

// Reads digits from `at` and leaves it on the first character not taken. The cap prevents overflow
// and makes "2024-123-01" fail: the month stops at 12 and the next character is not a dash.
bool read_number(std::string_view s, std::size_t& at, int min_digits, int max_digits, int& out) {
  int n = 0;
  out = 0;
  while (at < s.size() && n < max_digits && s[at] >= '0' && s[at] <= '9') {
    out = out * 10 + (s[at++] - '0');
    ++n;
  }
  return n >= min_digits;
}

// Takes days since 1970-01-01. Years are counted from March, so a leap day falls at the year's
// end, in eras of 400 years or 146097 days. Day 0 becomes 719468: era 4, year 369 of the era, day
// 306, which is 1 January 1970.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  // Division truncates toward zero, so negative values are shifted first to round down: -1 gives
  // era -1, not 0.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

std::string ymd_text(std::int64_t y, unsigned m, unsigned d) {
  return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

}  // namespace

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // For months after February the -3 wraps in unsigned arithmetic and still gives the right
  // result: March becomes 0, January 10.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::optional<std::int64_t> local_midnight_seconds(std::string_view ymd, int days_after) {
  std::size_t at = 0;
  int y, m, d;
  if (!read_number(ymd, at, 1, 6, y) || at >= ymd.size() || ymd[at++] != '-' ||
      !read_number(ymd, at, 1, 2, m) || at >= ymd.size() || ymd[at++] != '-' || !read_number(ymd, at, 1, 2, d) ||
      at != ymd.size())
    return std::nullopt;
  // The date must exist: a round trip through the day count changes any invalid one.
  std::int64_t cy;
  unsigned cm, cd;
  if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  // 2023-02-30 counts to the same day as 2023-03-02, so it comes back changed and is refused.
  auto days = days_from_civil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
  civil_from_days(days, cy, cm, cd);
  if (cy != y || cm != static_cast<unsigned>(m) || cd != static_cast<unsigned>(d)) return std::nullopt;
  // Shifts by calendar days, not by 86400 seconds, so the result is still midnight when a clock
  // change makes a day 23 or 25 hours long.
  civil_from_days(days + days_after, cy, cm, cd);

  std::tm tm{};
  tm.tm_year = static_cast<int>(cy - 1900);
  tm.tm_mon = static_cast<int>(cm) - 1;
  tm.tm_mday = static_cast<int>(cd);
  // Lets mktime decide whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

std::optional<std::string> local_date_text(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::nullopt;
  return ymd_text(static_cast<std::int64_t>(tm.tm_year) + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                  static_cast<unsigned>(tm.tm_mday));
}

std::string today_local_date_text() {
  return local_date_text(static_cast<std::int64_t>(std::time(nullptr))).value_or("1970-01-01");
}

std::optional<std::string> utc_rfc3339(std::int64_t seconds) {
  // Beyond this no calendar date is kept; it also keeps the day arithmetic from overflowing.
  constexpr std::int64_t kMaxDays = 95'000'000;
  // Rounds down for times before 1970: -1 gives day -1 and a remainder of 86399, hence
  // 1969-12-31T23:59:59.
  std::int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
  if (days > kMaxDays || days < -kMaxDays) return std::nullopt;
  std::int64_t rem = seconds - days * 86400;
  std::int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  if (y < -262143 || y > 262142) return std::nullopt;
  // Years outside 0 to 9999 carry a sign: 12345 becomes +12345 and -5 becomes -0005.
  std::string year = (y >= 0 && y <= 9999) ? fmt::format("{:04}", y) : fmt::format("{:+05}", y);
  return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}+00:00", year, m, d, rem / 3600, rem / 60 % 60, rem % 60);
}

std::int64_t saturating_int64(double value) {
  if (std::isnan(value)) return 0;
  // This literal rounds up to 2^63, which no longer fits, so equality must saturate too; casting
  // an out-of-range double is undefined.
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace tavrin::services
