// Dates in the reader's language: five CLDR-style patterns for each of 23 languages (English
// has none: its labels have their own form) and the writer of such a pattern. The drawings'
// date labels and the money screens share this one table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "decisions/i18n/cldr_month_names.h"

namespace tavrin::decisions {

// The slots of a language's patterns.
enum class DatePattern {
  day_wide_month = 0,        // "d MMMM"
  day_short_month = 1,       // "d MMM"
  day_short_month_year = 2,  // "d MMM y"
  wide_month_year = 3,       // "MMMM y"
  short_month = 4,           // "LLL"
};

// The pattern of a language (matched exactly, case counts), or none when the table has no such
// language or the slot is not 0 to 4.
std::optional<std::string_view> locale_date_pattern(std::string_view language, int slot);

// Writes `pattern`: "d"/"dd" the day (unpadded / two digits), "yy" the year modulo 100 in two
// digits and any other run of "y" the whole year, "M"/"L" the month number, "MM"/"LL" two
// digits, "MMM"/"LLL" and longer runs the names of `names` (format lists for "M", stand-alone
// for "L"). Other ASCII letters write nothing; other characters are copied; '...' is copied as
// it stands (an unclosed quote runs to the end) and '' outside quotes writes one apostrophe.
// `month` must be 1 to 12.
std::string write_date_pattern(std::string_view pattern, const CldrMonthNames& names, std::int64_t year,
                               std::int64_t month, std::int64_t day);

}  // namespace tavrin::decisions
