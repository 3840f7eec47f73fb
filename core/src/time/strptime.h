// Strict reading of date and time texts by a strftime-style pattern.
//
// The whole text must match the whole pattern. Literal characters, blanks included, match
// exactly one same character. Specifiers: %Y (exactly four digits) %y (exactly two digits;
// 00-69 are 2000-2069, 70-99 are 1970-1999) %m %d %H %M %S (one or two digits) %.f (optional:
// a dot and one or more digits, nanoseconds taken from the first nine) %.3f %.6f %.9f (a dot
// and exactly that many digits) %b %h %B (English month name or its first three letters, any
// case) %a %A (English weekday, must agree with the date) %z %:z (+hh:mm or +hhmm) %F %T %R %%.
// A "-" after the "%" is accepted and changes nothing. A second of 60 (a leap second) reads
// as the last second of its minute.
//
// Failures carry one of the fixed texts below.
#pragma once

#include <string_view>

#include "base/error.h"
#include "time/civil.h"

namespace tavrin::timefmt {

inline constexpr std::string_view kOutOfRange = "input is out of range";
inline constexpr std::string_view kImpossible = "no possible date and time matching input";
inline constexpr std::string_view kNotEnough = "input is not enough for unique date and time";
inline constexpr std::string_view kInvalid = "input contains invalid characters";
inline constexpr std::string_view kTooShort = "premature end of input";
inline constexpr std::string_view kTooLong = "trailing input";
inline constexpr std::string_view kBadFormat = "bad or unsupported format string";

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::uint32_t nanos = 0;
  auto operator<=>(const TimeOfDay&) const = default;
};

// A wall-clock time together with the offset the text gave.
struct OffsetDateTime {
  DateTime wall;
  int offset_seconds = 0;
  Instant instant() const { return to_instant(wall, offset_seconds); }
  auto operator<=>(const OffsetDateTime&) const = default;
};

// Needs year, month and day.
Result<Date> parse_date(std::string_view text, std::string_view pattern);
// Needs hour and minute; seconds and fraction default to 0.
Result<TimeOfDay> parse_time(std::string_view text, std::string_view pattern);
// Needs a date, hour and minute; seconds and fraction default to 0.
Result<DateTime> parse_datetime(std::string_view text, std::string_view pattern);
// As parse_datetime, and the pattern must read an offset.
Result<OffsetDateTime> parse_offset_datetime(std::string_view text, std::string_view pattern);

}  // namespace tavrin::timefmt
