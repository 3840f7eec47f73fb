/*
 * Converts between epoch seconds, local calendar dates and their texts. Days are added to a day
 * number, and the result is turned into an instant last, so days of 23 or 25 hours need no special
 * case. Input without a calendar date gives none.
 */
#include "services/registry_index/queries/local_day.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "time/rfc3339.h"
#include "time/strftime.h"
#include "time/strptime.h"
#include "time/time_zone.h"

namespace tavrin::services {

std::optional<std::int64_t> local_midnight_seconds(std::string_view ymd, int days_after) {
  auto date = timefmt::parse_date(ymd, "%Y-%m-%d");
  if (!date) return std::nullopt;
  auto day = timefmt::date_from_days(timefmt::days_since_epoch(*date) + days_after);
  if (!day) return std::nullopt;
  timefmt::DateTime midnight;
  midnight.date = *day;
  // A skipped midnight resolves to the moment the clock jumps, the first instant of that day.
  return timefmt::TimeZone::local().from_local(midnight).seconds;
}

std::optional<std::string> local_date_text(std::int64_t seconds) {
  auto date = timefmt::local_date(timefmt::Instant{seconds, 0});
  if (!date) return std::nullopt;
  timefmt::DateTime wall;
  wall.date = *date;
  return timefmt::format(wall, "%Y-%m-%d");
}

std::string today_local_date_text() {
  auto now = std::chrono::system_clock::now();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return local_date_text(seconds).value_or("1970-01-01");
}

std::optional<std::string> utc_rfc3339(std::int64_t seconds) {
  // Rounds down where C++ division truncates: -1 / 86400 is 0, and the negative remainder makes it
  // day -1.
  auto days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
  if (!timefmt::date_from_days(days)) return std::nullopt;
  return timefmt::format_rfc3339(timefmt::Instant{seconds, 0}, 0, {timefmt::FractionDigits::none, false});
}

std::int64_t saturating_int64(double value) {
  if (std::isnan(value)) return 0;
  // As a double this literal is 2^63, the first value that does not fit. Casting it would be
  // undefined, so both bounds are tested before the cast.
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace tavrin::services
