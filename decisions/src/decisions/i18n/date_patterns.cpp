/*
 * Holds five date patterns for each of 23 languages and writes a date by one of them. A caller
 * takes a pattern from locale_date_pattern and passes it to write_date_pattern with the month
 * names, normally those of the same language. The writer walks the pattern once: quoted text and
 * bytes that are not ASCII letters are copied, and each run of one letter goes to write_field.
 */
#include "decisions/i18n/date_patterns.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "text/number_text.h"

namespace tavrin::decisions {
namespace {

// The slots run from 0 to 4: day and month, the same in short form, short with year, month and
// year, and month alone.
struct LanguagePatterns {
  std::string_view language;
  std::array<std::string_view, 5> patterns;
};

// In the cs patterns 1 and 2 and before the quoted letter of the ru and uk patterns 2 and 3 the
// blank is a narrow no-break space (U+202F), as CLDR writes them; \u060C is the Arabic comma.
constexpr std::array<LanguagePatterns, 23> kPatterns{{
    {"ar", {"d MMMM", "d MMM", "d MMM\u060C y", "MMMM y", "LLL"}},
    {"cs", {"d. MMMM", "d.\u202FM.", "d.\u202FM.\u202Fy", "LLLL y", "LLL"}},
    {"da", {"d. MMMM", "d. MMM", "d. MMM y", "MMMM y", "MMM"}},
    {"de", {"d. MMMM", "d. MMM", "d. MMM y", "MMMM y", "LLL"}},
    {"es", {"d 'de' MMMM", "d MMM", "d MMM y", "MMMM 'de' y", "LLL"}},
    {"et", {"d. MMMM", "d. MMM", "d. MMM y", "MMMM y", "MMM"}},
    {"fi", {"d. MMMM", "d.M.", "d.M.y", "LLLL y", "LLL"}},
    {"fr", {"d MMMM", "d MMM", "d MMM y", "MMMM y", "LLL"}},
    {"he", {"d בMMMM", "d בMMM", "d בMMM y", "MMMM y", "LLL"}},
    {"id", {"d MMMM", "d MMM", "d MMM y", "MMMM y", "LLL"}},
    {"it", {"d MMMM", "d MMM", "d MMM y", "MMMM y", "LLL"}},
    {"ja", {"M月d日", "M月d日", "y年M月d日", "y年M月", "M月"}},
    {"ko", {"MMMM d일", "MMM d일", "y년 MMM d일", "y년 MMMM", "LLL"}},
    {"nb", {"d. MMMM", "d. MMM", "d. MMM y", "MMMM y", "LLL"}},
    {"nl", {"d MMMM", "d MMM", "d MMM y", "MMMM y", "LLL"}},
    {"pl", {"d MMMM", "d MMM", "d MMM y", "LLLL y", "LLL"}},
    {"pt", {"d 'de' MMMM", "d 'de' MMM", "d 'de' MMM 'de' y", "MMMM 'de' y", "LLL"}},
    {"ru", {"d MMMM", "d MMM", "d MMM y\u202F'г'.", "LLLL y\u202F'г'.", "LLL"}},
    {"sv", {"d MMMM", "d MMM", "d MMM y", "MMMM y", "MMM"}},
    {"tr", {"d MMMM", "d MMM", "d MMM y", "MMMM y", "LLL"}},
    {"uk", {"d MMMM", "d MMM", "d MMM y\u202F'р'.", "LLLL y\u202F'р'.", "LLL"}},
    {"vi", {"d MMMM", "d MMM", "d MMM, y", "MMMM 'năm' y", "LLL"}},
    {"zh", {"M月d日", "M月d日", "y年M月d日", "y年M月", "LLL"}},
}};

// Bytes of multi-byte UTF-8 characters lie outside both ranges, so text such as "月" needs no
// quotes in a pattern.
bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void write_field(std::string& out, char letter, std::size_t n, const CldrMonthNames& names, std::int64_t year,
                 std::int64_t month, std::int64_t day) {
  // Month counts from 1 and must be 1 to 12 wherever a name is written, since the index is not
  // checked; 0 would wrap to a huge value.
  const auto index = static_cast<std::size_t>(month - 1);
  switch (letter) {
    case 'd':
      // Day 7 is "7" for "d" and "07" for a longer run.
      out += n == 1 ? text::int_text(day) : fmt::format("{:02}", day);
      return;
    case 'y':
      // Two letters keep the last two digits, 2026 giving "26"; other lengths write the whole
      // year.
      out += n == 2 ? fmt::format("{:02}", year % 100) : text::int_text(year);
      return;
    case 'M':
    case 'L': {
      // M takes the form used inside a date and L the one that stands alone: Finnish January is
      // "tammikuuta" for MMMM and "tammikuu" for LLLL.
      const bool format = letter == 'M';
      if (n == 1) {
        out += text::int_text(month);
      } else if (n == 2) {
        out += fmt::format("{:02}", month);
      } else if (n == 3) {
        out += format ? names.format_abbreviated[index] : names.standalone_abbreviated[index];
      } else {
        out += format ? names.format_wide[index] : names.standalone_wide[index];
      }
      return;
    }
    // Other letters write nothing, so literal words in a pattern must be quoted, as 'de' is.
    default:
      return;
  }
}

}  // namespace

std::optional<std::string_view> locale_date_pattern(std::string_view language, int slot) {
  if (slot < 0 || slot > 4) return std::nullopt;
  const auto it = std::ranges::find(kPatterns, language, &LanguagePatterns::language);
  if (it == kPatterns.end()) return std::nullopt;
  // The view points at a string literal and stays valid for the whole run.
  return it->patterns[static_cast<std::size_t>(slot)];
}

std::string write_date_pattern(std::string_view pattern, const CldrMonthNames& names, std::int64_t year,
                               std::int64_t month, std::int64_t day) {
  std::string out;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '\'') {
      // Two quotes in a row, met outside quoted text, stand for one apostrophe.
      if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
        out += '\'';
        i += 2;
        continue;
      }
      const auto close = pattern.find('\'', i + 1);
      // Without a closing quote the rest of the pattern is taken as literal text, which also ends
      // the loop.
      const auto end = close == std::string_view::npos ? pattern.size() : close;
      out += pattern.substr(i + 1, end - i - 1);
      i = close == std::string_view::npos ? pattern.size() : close + 1;
      continue;
    }
    if (!is_ascii_letter(c)) {
      out += c;
      ++i;
      continue;
    }
    // The run's length picks the form. German "d. MMM y" for 5 September 2026 splits into d, MMM
    // and y with the literals between them, giving "5. Sept. 2026".
    std::size_t n = 1;
    while (i + n < pattern.size() && pattern[i + n] == c) ++n;
    write_field(out, c, n, names, year, month, day);
    i += n;
  }
  return out;
}

}  // namespace tavrin::decisions
