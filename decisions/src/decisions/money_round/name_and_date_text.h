// Short texts both programs make from names and dates: a file-name slug and the English day
// label. Pure; never fail.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::decisions {

// ASCII letters (lower-cased), digits and "_" kept, every other character one "-", runs of "-"
// folded into one and "-" trimmed from both ends: "Our Neighbours" gives "our-neighbours"; a
// name with no ASCII letters or digits gives "".
std::string slug_from_name(std::string_view name);

// "3 May" when `date` is a date of `today`'s year (the first four bytes equal), else
// "3 May 2024". A date is at least 10 bytes, "-" at bytes 4 and 7, a four-digit year, a month
// 1-12 and a day 1-31 (not checked against the month); any other text comes back unchanged.
std::string english_date_label(std::string_view date, std::string_view today);

// "Jan" to "Dec" for months 1 to 12; "" for any other month.
std::string_view english_short_month(int month);

}  // namespace tavrin::decisions
