// STAND-IN for the shared date and time forms (core/src/time), which are being written
// elsewhere: the few RFC 3339 and calendar readings the YAML timestamp form and the asset
// capture time need. Swap these for the time module's functions once it lands.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::codec::standin {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// An RFC 3339 date-time with an offset (Z, z or +hh:mm/-hh:mm); T, t or a blank between
// date and time; any number of fraction digits (beyond nine are dropped). Errors:
// "premature end of input", "input contains invalid characters", "input is out of range",
// "trailing input".
Result<UtcTime> parse_rfc3339(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS" with an optional fraction and no offset, read as UTC.
std::optional<UtcTime> parse_naive_utc(std::string_view text);

// "YYYY-MM-DD" as midnight UTC.
std::optional<UtcTime> parse_date_utc(std::string_view text);

// RFC 3339 in UTC ending in Z, with 0, 3, 6 or 9 fraction digits as the value needs.
std::string format_rfc3339_utc(UtcTime t);

}  // namespace tavrin::codec::standin
