/*
 * Turns Unix seconds into dates, times of day and offset texts. An entry's offset text is parsed
 * to seconds and added to the timestamp, and floored division then splits the sum into a day
 * number and a second of the day, which also holds before 1970. The machine's own zone is looked
 * up at each call, so nothing is cached here.
 */
#include "services/importers/breadcrumb_time.h"

#include <fmt/format.h>

#include <cstdlib>
#include <optional>

#include "time/civil.h"
#include "time/rfc3339.h"
#include "time/time_zone.h"

namespace tavrin::services::importers {
namespace {

// One non-digit makes the whole text 0, not just its place: "+ab30" gives 0 hours and 30 minutes,
// 1800 seconds.
int two_digits(std::string_view text) {
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

// C++ division truncates toward zero, which would put second -1 in day 0. Stepping down gives day
// -1, and its second is then 86399.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::string date_text(const timefmt::Date& d) {
  return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

}  // namespace

std::int32_t parse_utc_offset(std::string_view text) {
  if (text.size() < 5) return 0;
  // Character 0 is skipped whatever it is: "0100x" reads "10" as hours and "0x" as 0 minutes,
  // 36000.
  const int sign = text[0] == '-' ? -1 : 1;
  return sign * (two_digits(text.substr(1, 2)) * 3600 + two_digits(text.substr(3, 2)) * 60);
}

std::string utc_offset_text(int offset_seconds) {
  // The sign is printed apart from the hours, as -1800 has hour 0 and must still give "-0030".
  const int abs = std::abs(offset_seconds);
  return fmt::format("{}{:02}{:02}", offset_seconds < 0 ? '-' : '+', abs / 3600, abs % 3600 / 60);
}

std::string local_utc_offset_text() {
  return utc_offset_text(timefmt::TimeZone::local().offset_at(timefmt::now()));
}

std::string local_utc_offset_text_at(std::int64_t ts) {
  return utc_offset_text(timefmt::TimeZone::local().offset_at(timefmt::Instant{ts, 0}));
}

std::string local_date_of_timestamp(std::int64_t ts) {
  auto local = timefmt::TimeZone::local().to_local(timefmt::Instant{ts, 0});
  return local ? date_text(local->wall.date) : std::string("1970-01-01");
}

std::pair<std::string, int> local_date_and_slot(std::int64_t ts, std::string_view tz) {
  const std::int64_t local = ts + parse_utc_offset(tz);
  const std::int64_t day = floor_div(local, 86400);
  const std::int64_t seconds = local - day * 86400;
  auto date = timefmt::date_from_days(day);
  // At 10:07:59 the second is 36479; 36479 / 300 is 121, and 121 * 5 gives slot 605.
  return {date ? date_text(*date) : std::string(), static_cast<int>(seconds / 300) * 5};
}

std::string timestamp_rfc3339_with_offset(std::int64_t ts, std::string_view tz) {
  int offset = parse_utc_offset(tz);
  // Two digits of hours reach 99, so "+9900" parses to 356400 seconds.
  if (offset > 86399 || offset < -86399) offset = 0;
  const timefmt::Instant instant{ts, 0};
  if (!timefmt::to_datetime(instant, offset)) return {};
  return timefmt::format_rfc3339(instant, offset, {timefmt::FractionDigits::none});
}

std::string local_time_of_day(std::int64_t ts, std::string_view tz) {
  const std::int64_t local = ts + parse_utc_offset(tz);
  const std::int64_t seconds = local - floor_div(local, 86400) * 86400;
  return fmt::format("{:02}:{:02}", seconds / 3600, seconds % 3600 / 60);
}

}  // namespace tavrin::services::importers
