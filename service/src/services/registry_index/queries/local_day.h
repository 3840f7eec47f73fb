// Day and instant conversions the index reads need: local calendar days as half-open ranges of
// epoch seconds, the local date of an instant, and UTC date-time texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::services {

// Epoch seconds of the local midnight that begins the day `days_after` days after the
// "%Y-%m-%d" date `ymd`; none when the text is not such a date. A midnight that the zone skips
// resolves to the first instant of that day the zone has.
std::optional<std::int64_t> local_midnight_seconds(std::string_view ymd, int days_after = 0);

// The local calendar date of an instant as "%Y-%m-%d"; none when the instant has no date.
std::optional<std::string> local_date_text(std::int64_t seconds);
std::string today_local_date_text();

// "2024-03-10T08:15:00+00:00"; none for instants outside the calendar's year range.
std::optional<std::string> utc_rfc3339(std::int64_t seconds);

// A float truncated toward zero; NaN gives 0 and values past the range the nearest bound.
std::int64_t saturating_int64(double value);

}  // namespace tavrin::services
