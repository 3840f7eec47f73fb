// Gregorian month names of the Unicode CLDR for the languages whose dates the drawings write
// in the reader's language (English has none: its labels have their own form). The table is
// generated from ICU's data by decisions/tools/cldr_month_names.cpp and committed.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace tavrin::decisions {

struct CldrMonthNames {
  std::string_view language;
  std::array<std::string_view, 12> format_wide;             // "MMMM": "tammikuuta"
  std::array<std::string_view, 12> standalone_wide;         // "LLLL": "tammikuu"
  std::array<std::string_view, 12> format_abbreviated;      // "MMM": "tammi"
  std::array<std::string_view, 12> standalone_abbreviated;  // "LLL"
};

// Every language of the table, in byte order of the language code.
std::span<const CldrMonthNames> cldr_month_names_table();

// The names of a language, or null when the table has none (English among them).
const CldrMonthNames* cldr_month_names(std::string_view language);

}  // namespace tavrin::decisions
