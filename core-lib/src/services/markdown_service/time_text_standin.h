// Stand-in for the shared date/time and text helpers until they are available here: the few
// RFC 3339 and trimming pieces the media lookups use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::services::standin {

struct CivilDateTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Days since 1970-01-01 of a valid proleptic Gregorian date.
std::int64_t days_from_civil(int year, int month, int day);
bool valid_date(int year, int month, int day);

// The offset in seconds of a whole RFC 3339 date-time text: a date, "T"/"t"/blank, hh:mm:ss, an
// optional fraction, then "Z"/"z" or +hh:mm/-hh:mm. None when the text is not one.
std::optional<int> rfc3339_offset_seconds(std::string_view text);

// RFC 3339 text of the wall clock `offset_seconds` ahead of UTC at the instant; the fraction is
// left out when zero, else 3, 6 or 9 digits, the fewest that hold it; the offset is always
// numeric ("+00:00", never "Z").
std::string rfc3339_numeric_offset(std::int64_t unix_seconds, std::uint32_t nanos, int offset_seconds);

// Removes Unicode White_Space from both ends of UTF-8 text.
std::string_view trim_white_space(std::string_view text);

}  // namespace tavrin::services::standin

namespace tavrin::services::standin {

// Quoted, escaped form of a text for log lines: backslash, double quote and control characters
// escaped, bytes that are not UTF-8 as \xHH.
std::string debug_quoted(std::string_view text);

}  // namespace tavrin::services::standin
