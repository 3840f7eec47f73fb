/*
 * Turns record dates into day numbers and back; parsing checks the layout and ranges itself and
 * leaves the calendar arithmetic to `timefmt`.
 */
#include "decisions/other_editions/naf_records/naf_date.h"

#include <fmt/format.h>

#include "text/trim.h"
#include "time/civil.h"

namespace tavrin::decisions {
namespace {

// A decimal integer with an optional leading sign (the minus only where allowed).
std::optional<int> read_number(std::string_view s, bool minus_allowed) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || (minus_allowed && s.front() == '-'))) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // A bare sign ends up empty here; in `+-99` the second sign is left over and fails the digit
  // test below.
  if (s.empty()) return std::nullopt;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return negative ? -n : n;
}

}  // namespace

std::optional<std::int64_t> naf_parse_date(std::string_view text) {
  const std::string_view s = text::trim(text);
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  const auto year = read_number(s.substr(0, 4), true);
  const auto month = read_number(s.substr(5, 2), false);
  const auto day = read_number(s.substr(8, 2), false);
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  // The calendar code is given the first of the month, so a day past the month's end never reaches
  // it: 2025-02-30 is 20120 + 30 - 1 = 20149, the same as 2 March.
  return timefmt::days_since_epoch(timefmt::Date{*year, *month, 1}) + *day - 1;
}

std::string naf_date_text(std::int64_t day) {
  const timefmt::Date d = timefmt::civil_from_days(day);
  return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

}  // namespace tavrin::decisions
