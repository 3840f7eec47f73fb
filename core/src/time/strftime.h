// strftime-style formatting with English names, independent of the C locale.
//
// Specifiers: %Y (four digits, zero-padded; a sign before years outside 0..9999) %C %y %m %d %e
// %H %I %M %S %p %j %a %A %b %h %B %u %w %U %W %G %g %V %s %z (+hhmm) %:z (+hh:mm) %Z %f
// (nine digits) %.f (a dot and 3, 6 or 9 digits, the fewest that hold the fraction, nothing
// when it is zero) %.3f %.6f %.9f %F %T %R %D %n %t %%. A "-" after the "%" drops the padding
// (%-d gives 5), "_" pads with blanks, "0" with zeros. An unknown specifier is copied as it is.
#pragma once

#include <string>
#include <string_view>

#include "time/civil.h"

namespace tavrin::timefmt {

// Formats a wall-clock time. `offset_seconds` and `zone_abbreviation` feed %z, %:z, %Z and %s
// (%Z falls back to the +hh:mm offset when no abbreviation is given).
std::string format(const DateTime& wall, std::string_view pattern, int offset_seconds = 0,
                   std::string_view zone_abbreviation = {});

// Formats the instant as UTC. An instant outside the calendar's range gives its seconds in
// decimal instead.
std::string format_utc(Instant instant, std::string_view pattern);

// The English names: weekday 0 = Sunday, month 1 = January.
std::string_view weekday_name(int weekday);
std::string_view month_name(int month);

}  // namespace tavrin::timefmt
