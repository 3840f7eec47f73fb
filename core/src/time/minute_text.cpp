/*
 * Reads and writes wall times with one shared pattern, so both directions keep the same form.
 */
#include "time/minute_text.h"

#include "time/strftime.h"
#include "time/strptime.h"

namespace tavrin::timefmt {

Result<DateTime> parse_minute_text(std::string_view text) {
  return parse_datetime(text, kMinutePattern);
}

std::string minute_text(const DateTime& wall) {
  return format(wall, kMinutePattern);
}

}  // namespace tavrin::timefmt
