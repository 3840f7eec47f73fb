/*
 * Reads the fixed date and time by position, then moves a cursor past any fraction to the zone,
 * and gives nothing as soon as one step fails.
 */
#include "integrations/agents/timestamp_seconds.h"

#include "text/trim.h"
#include "time/civil.h"

namespace tavrin::integrations::agents {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The decimal number of the digits s[at, at + count), or nothing when one is not a digit.
std::optional<int> digits_at(std::string_view s, std::size_t at, std::size_t count) {
  // No bounds check here: the caller makes sure that at + count lies within s.
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!is_digit(s[i])) return std::nullopt;
    value = value * 10 + (s[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<std::int64_t> timestamp_to_unix_seconds(std::string_view text) {
  const std::string_view s = text::trim(text);
  // Twenty is the 19 characters up to the seconds plus at least one of zone, so the fixed reads
  // below and s[19] stay in range.
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  const auto year = digits_at(s, 0, 4), month = digits_at(s, 5, 2), day = digits_at(s, 8, 2);
  const auto hour = digits_at(s, 11, 2), minute = digits_at(s, 14, 2), second = digits_at(s, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;

  std::size_t at = 19;
  if (s[at] == '.') {
    const std::size_t digits = ++at;
    while (at < s.size() && is_digit(s[at])) ++at;
    // A point with no digit after it is refused, as in "09:30:00.Z".
    if (at == digits) return std::nullopt;
  }
  const std::string_view zone = s.substr(at);
  int offset = 0;
  // An empty zone, left when the text ends in its fraction, fails the size test here.
  if (zone != "Z") {
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
    const auto hours = digits_at(zone, 1, 2), minutes = digits_at(zone, 4, 2);
    if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    // The sign covers the minutes too: "-05:30" gives -(18000 + 1800) = -19800.
    offset = (zone[0] == '-' ? -1 : 1) * (*hours * 3600 + *minutes * 60);
  }

  const timefmt::DateTime wall{{*year, *month, *day}, *hour, *minute, *second, 0};
  if (!timefmt::is_valid(wall)) return std::nullopt;
  return timefmt::to_instant(wall, offset).seconds;
}

}  // namespace tavrin::integrations::agents
