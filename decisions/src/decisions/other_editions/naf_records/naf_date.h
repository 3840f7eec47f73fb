// Dates of map records: "YYYY-MM-DD" texts, checked and compared as day numbers since
// 1970-01-01 (proleptic Gregorian). Agents write them, so a day past the end of its month is
// taken as counting on into the next month ("2025-02-30" is 2 March), not refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::decisions {

// The text trimmed must be 10 bytes with "-" at bytes 4 and 7; year (which may carry "+" or
// "-"), month 1-12 and day 1-31 (which may carry "+") are decimal. The result is the day
// number of the month's first day plus the day minus 1. None for any other text.
std::optional<std::int64_t> naf_parse_date(std::string_view text);

// The day number written back as "YYYY-MM-DD" (the year zero-padded to four places, with its
// sign when negative). Days beyond the years that dates convert within give the nearest such
// date, whose year is too long for naf_parse_date to read back.
std::string naf_date_text(std::int64_t day);

}  // namespace tavrin::decisions
