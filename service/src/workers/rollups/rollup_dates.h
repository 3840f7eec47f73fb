// Calendar helpers of the rollup notes: ISO weeks, the English date texts their titles and file
// names use, and the local clock the watcher judges finished periods by.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "time/civil.h"

namespace tavrin::workers::rollup_processor {

using timefmt::Date;

struct IsoWeek {
  int year = 0;       // the ISO week-based year
  unsigned week = 0;  // 1..53
  auto operator<=>(const IsoWeek&) const = default;
};

IsoWeek iso_week_of(const Date& date);
// Monday of week `week` of ISO year `year`; none when the year has no such week.
std::optional<Date> iso_week_monday(int year, unsigned week);
std::optional<Date> add_days(const Date& date, std::int64_t days);
// The last day of the month; none for a month outside 1..12.
std::optional<Date> last_day_of_month(int year, unsigned month);

std::string ymd_text(const Date& date);           // 2024-01-15
std::string long_date_text(const Date& date);     // Monday, January 15, 2024
std::string short_date_text(const Date& date);    // Jan 15
std::string weekday_date_text(const Date& date);  // Monday, Jan 15
std::string month_name_text(unsigned month);      // January; empty outside 1..12

// Reads "%Y-%m-%d"; fails with the date parser's message.
Result<Date> parse_ymd(std::string_view text);

// The machine's local date and seconds since local midnight at one moment.
struct LocalNow {
  Date today;
  int seconds = 0;
};
LocalNow local_now();
LocalNow local_now_at(timefmt::Instant instant);

// The current UTC time in RFC 3339 with "+00:00".
std::string utc_now_text();

}  // namespace tavrin::workers::rollup_processor
