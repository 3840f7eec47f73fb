// Date and time to the minute without a zone, as "%Y-%m-%dT%H:%M" (2025-03-01T07:30): the
// form of scheduled wake-up times.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "time/civil.h"

namespace tavrin::timefmt {

inline constexpr std::string_view kMinutePattern = "%Y-%m-%dT%H:%M";

// The whole text must be the pattern; seconds come out 0. Failures carry the texts of
// strptime.h ("trailing input" for seconds or a zone after the minutes, and so on).
Result<DateTime> parse_minute_text(std::string_view text);

// Four-digit year and two-digit month, day, hour and minute; seconds are not written.
std::string minute_text(const DateTime& wall);

}  // namespace tavrin::timefmt
