/*
 * Turns dates into the ISO weeks, English texts and clock values the rollup notes are built from,
 * on top of the timefmt calendar functions. A date finds its week through that week's Thursday,
 * and a week finds its Monday by counting from January 4. A week or month that does not exist
 * comes back as an empty optional or string.
 */
#include "workers/rollups/rollup_dates.h"

#include <fmt/format.h>

#include "time/rfc3339.h"
#include "time/strftime.h"
#include "time/strptime.h"
#include "time/time_zone.h"

namespace tavrin::workers::rollup_processor {
namespace {

int iso_weekday(const Date& d) {
  // Shifts a count that starts at Sunday 0: Sunday gives (0 + 6) % 7 + 1 = 7, Monday gives 1.
  return (timefmt::weekday(d) + 6) % 7 + 1;
}  // Monday 1 .. Sunday 7

std::string format_date(const Date& d, std::string_view pattern) {
  return timefmt::format(timefmt::DateTime{d}, pattern);
}

}  // namespace

std::optional<Date> add_days(const Date& date, std::int64_t days) {
  return timefmt::date_from_days(timefmt::days_since_epoch(date) + days);
}

IsoWeek iso_week_of(const Date& date) {
  // An ISO week belongs to the year of its Thursday. Friday 2021-01-01 steps back to 2020-12-31,
  // day 366, and (366 - 1) / 7 + 1 makes it week 53 of 2020.
  const auto thursday = add_days(date, 4 - iso_weekday(date)).value_or(date);
  return {thursday.year, static_cast<unsigned>((timefmt::day_of_year(thursday) - 1) / 7 + 1)};
}

std::optional<Date> iso_week_monday(int year, unsigned week) {
  if (year <= timefmt::kMinYear || year >= timefmt::kMaxYear) return std::nullopt;
  // December 28 is in the last ISO week of its year, so its week number is the highest valid one,
  // 52 or 53.
  if (week == 0 || week > iso_week_of(Date{year, 12, 28}).week) return std::nullopt;
  const Date jan4{year, 1, 4};
  // January 4 is in week 1. In 2024 it is a Thursday, so week 3 is 7 * 2 - 3 = 11 days later,
  // January 15.
  return add_days(jan4, 7 * (static_cast<std::int64_t>(week) - 1) - (iso_weekday(jan4) - 1));
}

std::optional<Date> last_day_of_month(int year, unsigned month) {
  if (month < 1 || month > 12) return std::nullopt;
  Date d{year, static_cast<int>(month), timefmt::days_in_month(year, static_cast<int>(month))};
  if (!timefmt::is_valid(d)) return std::nullopt;
  return d;
}

std::string ymd_text(const Date& date) {
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}
std::string long_date_text(const Date& date) {
  return format_date(date, "%A, %B %-d, %Y");
}
std::string short_date_text(const Date& date) {
  return format_date(date, "%b %-d");
}
std::string weekday_date_text(const Date& date) {
  return format_date(date, "%A, %b %-d");
}
std::string month_name_text(unsigned month) {
  if (month < 1 || month > 12) return {};
  return std::string(timefmt::month_name(static_cast<int>(month)));
}

Result<Date> parse_ymd(std::string_view text) {
  return timefmt::parse_date(text, "%Y-%m-%d");
}

LocalNow local_now_at(timefmt::Instant instant) {
  auto local = timefmt::TimeZone::local().to_local(instant);
  // A failed conversion gives a default date and 0 seconds, with no error to the caller.
  if (!local) return {};
  return {local->wall.date, local->wall.hour * 3600 + local->wall.minute * 60 + local->wall.second};
}

LocalNow local_now() {
  return local_now_at(timefmt::now());
}

std::string utc_now_text() {
  return timefmt::format_rfc3339(timefmt::now());
}

}  // namespace tavrin::workers::rollup_processor
