// Date labels of the money screens: "YYYY-MM-DD" texts written in the screen language through
// the CLDR date patterns, with English forms where a language has no patterns. Pure; never fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::decisions {

struct YmdParts {
  std::string year;        // as written
  std::int64_t month = 1;  // 1 to 12
  std::int64_t day = 1;    // not range-checked
  friend bool operator==(const YmdParts&, const YmdParts&) = default;
};

// The day number (days since 1970-01-01) of a "YYYY-MM-DD" text: ten bytes, four-digit year,
// two-digit month and day, and a real day of the calendar; none for any other text.
std::optional<std::int64_t> ymd_day_number(std::string_view text);

// The non-empty pieces between "-" must be three: a year text, a month 1 to 12 and a day (each
// an optionally signed integer). Not trimmed: "2026--03-05" reads, "2026-03-05 " does not.
std::optional<YmdParts> split_ymd(std::string_view text);

// The date written with the language's pattern of `slot` (0 to 4, see DatePattern); none for a
// month outside 1 to 12 or a language without patterns.
std::optional<std::string> format_date_pattern(std::string_view language, int slot, std::int64_t year,
                                               std::int64_t month, std::int64_t day);

// `date` through the pattern of `slot` (a year that does not read as a number counts as 2000);
// none when the date does not read or the language has no patterns.
std::optional<std::string> localized_date_label(std::string_view date, int slot, std::string_view language);

// Day, short month and year ("5. März 2026"; English "5 Mar 2026"); a text that is no date
// comes back unchanged.
std::string short_date_label(std::string_view date, std::string_view language);

// Day and wide month ("5. März"; English "5 March"); a text that is no date comes back unchanged.
std::string day_month_long_label(std::string_view date, std::string_view language);

// Day and short English month ("5 Mar"); a text that is no date comes back unchanged.
std::string day_month_label(std::string_view date);

// "5 Mar 2026" from the first ten bytes of a date or date-time ("2026-03-05T10:00"); none when
// they do not read.
std::optional<std::string> iso_date_label(std::string_view text);

// "5 Mar" when `date` lies in the year of `reference` (the first four bytes equal), else
// "5 Mar 2026"; a text that does not read as a date comes back unchanged.
std::string date_label_within_year(std::string_view date, std::string_view reference);

}  // namespace tavrin::decisions
