/*
 * Walks a pattern byte by byte and appends to one string: ordinary characters as they are,
 * specifiers through small helpers that pad numbers and build offsets, fractions and week numbers.
 * format() is the centre of it; the composite specifiers call it again with a longer pattern, and
 * format_utc() calls it once the instant has become a wall-clock time. No state outlives a call. A
 * specifier that is not recognised is no error: its characters go into the output.
 */
#include "time/strftime.h"

#include <fmt/format.h>

#include <array>
#include <cstdlib>

namespace tavrin::timefmt {

namespace {

constexpr std::array<std::string_view, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"January",   "February", "March",    "April",
                                                      "May",       "June",     "July",     "August",
                                                      "September", "October",  "November", "December"};

enum class Pad { standard, none, space, zero };

// Width counts digits only and the sign comes before the fill: -1 at width 4 with zeros gives
// -0001. A number longer than the width is not cut.
void append_number(std::string& out, long long value, int width, char standard_fill, Pad pad) {
  char fill = standard_fill;
  if (pad == Pad::none) width = 0;
  if (pad == Pad::space) fill = ' ';
  if (pad == Pad::zero) fill = '0';
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (value < 0) out += '-';
  for (int i = static_cast<int>(digits.size()); i < width; ++i) out += fill;
  out += digits;
}

// The sign is written apart from the amount, so -34200 becomes 570 minutes and then -09:30.
// Seconds beyond a whole minute are dropped.
void append_offset(std::string& out, int offset_seconds, bool colon) {
  const int total_minutes = std::abs(offset_seconds) / 60;
  out += offset_seconds < 0 ? '-' : '+';
  out += fmt::format("{:02}", total_minutes / 60);
  if (colon) out += ':';
  out += fmt::format("{:02}", total_minutes % 60);
}

void append_fraction(std::string& out, std::uint32_t nanos, int digits) {
  if (digits == 0) {  // automatic: none, 3, 6 or 9
    if (nanos == 0) return;
    // Picks the fewest digits that lose nothing: 120000000 divides by a million and gives 3, 1000
    // gives 6 and 1500 gives 9.
    digits = nanos % 1'000'000 == 0 ? 3 : nanos % 1000 == 0 ? 6 : 9;
  }
  // Leading zeros must be there before the cut: 5000000 is 005000000, whose first three digits are
  // 005. The cut truncates, it does not round.
  std::string nine = fmt::format("{:09}", nanos);
  out += '.';
  out += nine.substr(0, static_cast<std::size_t>(digits));
}

// ISO 8601 week-based year and week of `date`.
std::pair<int, int> iso_week(const Date& date) {
  const int wd = (weekday(date) + 6) % 7;  // Monday = 0
  // The Thursday of this week decides the year.
  const std::int64_t thursday = days_since_epoch(date) - wd + 3;
  // 2024-12-30 is a Monday, so its Thursday is 2025-01-02 and the week is 1 of 2025. The date
  // itself stands in when the Thursday has no calendar date.
  const Date t = date_from_days(thursday).value_or(date);
  const int week = (day_of_year(t) - 1) / 7 + 1;
  return {t.year, week};
}

// Week of the year with weeks starting on `first_weekday` (0 Sunday, 1 Monday); days before
// the first such weekday are week 0.
int week_of_year(const Date& date, int first_weekday) {
  // Adding 7 - wd counts the week starts up to this date. Monday 2024-01-15 has doy 14: with
  // Monday weeks wd is 0 and 21 / 7 gives 3, with Sunday weeks wd is 1 and 20 / 7 gives 2.
  const int doy = day_of_year(date) - 1;
  const int wd = (weekday(date) - first_weekday + 7) % 7;
  return (doy + 7 - wd) / 7;
}

void append_year(std::string& out, int year, Pad pad) {
  if (year > 9999) {
    out += '+';
    out += std::to_string(year);
  } else {
    append_number(out, year, 4, '0', pad);
  }
}

}  // namespace

// Wraps other numbers into 0..6, so -1 gives Saturday; the second % is needed because % keeps the
// sign of a negative number.
std::string_view weekday_name(int wd) {
  return kWeekdays[static_cast<std::size_t>(((wd % 7) + 7) % 7)];
}

// Outside 1..12 the view is empty, and taking its first three letters in format() still gives an
// empty view.
std::string_view month_name(int month) {
  return month >= 1 && month <= 12 ? kMonths[static_cast<std::size_t>(month - 1)] : std::string_view{};
}

std::string format(const DateTime& wall, std::string_view pattern, int offset_seconds,
                   std::string_view zone_abbreviation) {
  std::string out;
  out.reserve(pattern.size() + 16);
  const Date& d = wall.date;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c != '%' || i + 1 >= pattern.size()) {
      out += c;
      continue;
    }
    // Remembered so that an unknown specifier can be copied back with its percent sign and flag.
    const std::size_t start = i;
    ++i;
    Pad pad = Pad::standard;
    if (pattern[i] == '-' || pattern[i] == '_' || pattern[i] == '0') {
      pad = pattern[i] == '-' ? Pad::none : pattern[i] == '_' ? Pad::space : Pad::zero;
      if (++i >= pattern.size()) {
        out += pattern.substr(start);
        break;
      }
    }
    const char letter = pattern[i];
    switch (letter) {
      case 'Y':
        append_year(out, d.year, pad);
        break;
      case 'C':
        append_number(out, d.year / 100, 2, '0', pad);
        break;
      case 'y':
        // Adding 100 keeps the two digits positive for negative years: -1 gives 99.
        append_number(out, ((d.year % 100) + 100) % 100, 2, '0', pad);
        break;
      case 'm':
        append_number(out, d.month, 2, '0', pad);
        break;
      case 'd':
        append_number(out, d.day, 2, '0', pad);
        break;
      case 'e':
        append_number(out, d.day, 2, ' ', pad);
        break;
      case 'H':
        append_number(out, wall.hour, 2, '0', pad);
        break;
      case 'I':
        // Hours 0 and 12 both give 12: (0 + 11) % 12 + 1 is 12, while 13 gives 1.
        append_number(out, (wall.hour + 11) % 12 + 1, 2, '0', pad);
        break;
      case 'M':
        append_number(out, wall.minute, 2, '0', pad);
        break;
      case 'S':
        append_number(out, wall.second, 2, '0', pad);
        break;
      case 'p':
        out += wall.hour < 12 ? "AM" : "PM";
        break;
      case 'j':
        append_number(out, day_of_year(d), 3, '0', pad);
        break;
      case 'a':
        out += weekday_name(weekday(d)).substr(0, 3);
        break;
      case 'A':
        out += weekday_name(weekday(d));
        break;
      case 'b':
      case 'h':
        out += month_name(d.month).substr(0, 3);
        break;
      case 'B':
        out += month_name(d.month);
        break;
      case 'u':
        // Moves Sunday from 0 to 7 and leaves Monday to Saturday at 1 to 6.
        append_number(out, (weekday(d) + 6) % 7 + 1, 1, '0', pad);
        break;
      case 'w':
        append_number(out, weekday(d), 1, '0', pad);
        break;
      case 'U':
        append_number(out, week_of_year(d, 0), 2, '0', pad);
        break;
      case 'W':
        append_number(out, week_of_year(d, 1), 2, '0', pad);
        break;
      case 'G':
        append_year(out, iso_week(d).first, pad);
        break;
      case 'g':
        append_number(out, ((iso_week(d).first % 100) + 100) % 100, 2, '0', pad);
        break;
      case 'V':
        append_number(out, iso_week(d).second, 2, '0', pad);
        break;
      case 's':
        out += std::to_string(to_instant(wall, offset_seconds).seconds);
        break;
      case 'z':
        append_offset(out, offset_seconds, false);
        break;
      case 'Z':
        if (zone_abbreviation.empty()) {
          append_offset(out, offset_seconds, true);
        } else {
          out += zone_abbreviation;
        }
        break;
      case 'f':
        out += fmt::format("{:09}", wall.nanos);
        break;
      case 'F':
        // The nested call gets neither offset nor flag: its pattern uses no zone specifier, and
        // %-F gives the same text as %F.
        out += format(wall, "%Y-%m-%d");
        break;
      case 'T':
        out += format(wall, "%H:%M:%S");
        break;
      case 'R':
        out += format(wall, "%H:%M");
        break;
      case 'D':
        out += format(wall, "%m/%d/%y");
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case '%':
        out += '%';
        break;
      case ':':
        if (pattern.substr(i, 2) == ":z") {
          append_offset(out, offset_seconds, true);
          ++i;
        } else {
          out += pattern.substr(start, i - start + 1);
        }
        break;
      case '.': {
        const std::string_view rest = pattern.substr(i);
        if (rest.starts_with(".f")) {
          append_fraction(out, wall.nanos, 0);
          i += 1;
        } else if (rest.size() >= 3 && rest[2] == 'f' &&
                   (rest[1] == '3' || rest[1] == '6' || rest[1] == '9')) {
          append_fraction(out, wall.nanos, rest[1] - '0');
          i += 2;
        } else {
          out += pattern.substr(start, i - start + 1);
        }
        break;
      }
      default:
        out += pattern.substr(start, i - start + 1);
        break;
    }
  }
  return out;
}

std::string format_utc(Instant instant, std::string_view pattern) {
  auto wall = to_datetime(instant);
  if (!wall) return std::to_string(instant.seconds);
  // The default offset makes %z give +0000 and %Z +00:00 here.
  return format(*wall, pattern);
}

}  // namespace tavrin::timefmt
