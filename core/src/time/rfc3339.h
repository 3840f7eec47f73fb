// RFC 3339 date-time texts: reading with an offset, and writing in the forms the service uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "time/civil.h"
#include "time/strptime.h"

namespace tavrin::timefmt {

enum class Rfc3339Reading {
  // YYYY-MM-DD, "T", "t" or a blank, hh:mm:ss, an optional fraction of one or more digits
  // (nanoseconds from the first nine), then "Z", "z" or +hh:mm / -hh:mm less than a day.
  strict,
  // As strict, and white space may follow the separator and end the text.
  lenient,
};

// Reads a whole text as an RFC 3339 date-time. The date must exist; a second of 60 reads as
// the last second of its minute. Failures carry the texts of strptime.h.
Result<OffsetDateTime> parse_rfc3339(std::string_view text, Rfc3339Reading reading = Rfc3339Reading::strict);

enum class FractionDigits {
  none,    // whole seconds; the fraction is dropped
  fewest,  // none when zero, else 3, 6 or 9 digits, the fewest that hold it exactly
  three,   // always, truncated
  six,
  nine,
};

struct Rfc3339Style {
  FractionDigits fraction = FractionDigits::fewest;
  bool z_for_utc = false;  // "Z" instead of "+00:00" when the offset is zero
};

// The instant as a clock `offset_seconds` ahead of UTC shows it, with that offset.
std::string format_rfc3339(Instant instant, int offset_seconds = 0, Rfc3339Style style = {});

// Seconds since 1970 of a time stamp in the fixed form YYYY-MM-DD, "T"/"t"/blank, hh:mm:ss, an
// optional fraction (ignored), then "Z"/"z" or +hh, +hhmm, +hh:mm (or "-"); blanks around the
// text are allowed and the day is not checked against the month. None for anything else.
std::optional<std::int64_t> parse_rfc3339_secs(std::string_view text);

// Configuration timestamp text: UTC with "+00:00" and the fewest fraction digits
// (2026-03-01T09:30:00.123456700+00:00).
std::string config_timestamp_text(Instant instant);

// UTC ending in "Z" with the fewest fraction digits (2026-03-01T09:30:00.5Z is written
// 2026-03-01T09:30:00.500Z).
std::string utc_z_text(Instant instant);

// UTC in whole seconds ending in "Z" (2026-03-01T09:30:00Z).
std::string utc_z_seconds_text(Instant instant);

}  // namespace tavrin::timefmt
