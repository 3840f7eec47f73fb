/*
 * Checks the pattern table and the pattern writer apart from each other. The table tests look at
 * coverage, exact matching of the language and the special characters inside a few patterns. The
 * writer test feeds patterns made up here, so its expected texts rest on the writer and the month
 * names, not on the table.
 */
#include "decisions/i18n/date_patterns.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

const CldrMonthNames& names(std::string_view language) {
  const CldrMonthNames* found = cldr_month_names(language);
  EXPECT_NE(found, nullptr) << language;
  return *found;
}

TEST(DatePatterns, EveryLanguageHasFiveSlotsAndMonthNames) {
  // The list is written out here, so a language lost from either table fails, while a newly added
  // one is covered only once it is named here too.
  for (const auto& language : {"ar", "cs", "da", "de", "es", "et", "fi", "fr", "he", "id", "it", "ja",
                               "ko", "nb", "nl", "pl", "pt", "ru", "sv", "tr", "uk", "vi", "zh"}) {
    for (int slot = 0; slot < 5; ++slot) EXPECT_TRUE(locale_date_pattern(language, slot)) << language << slot;
    EXPECT_NE(cldr_month_names(language), nullptr) << language;
  }
  EXPECT_FALSE(locale_date_pattern("en", 0));
  EXPECT_FALSE(locale_date_pattern("DE", 0));  // matched exactly
  EXPECT_FALSE(locale_date_pattern("de", 5));
  EXPECT_FALSE(locale_date_pattern("de", -1));
}

TEST(DatePatterns, NarrowNoBreakSpacesWhereCldrHasThem) {
  // U+202F is written as an escape because it looks like an ordinary space in an editor. Czech
  // slot 0 has the ordinary space, so replacing one kind by the other throughout the table would
  // fail here.
  EXPECT_EQ(locale_date_pattern("cs", 1), "d.\u202FM.");
  EXPECT_EQ(locale_date_pattern("cs", 2), "d.\u202FM.\u202Fy");
  EXPECT_EQ(locale_date_pattern("cs", 0), "d. MMMM");
  EXPECT_EQ(locale_date_pattern("ru", 3), "LLLL y\u202F'г'.");
  EXPECT_EQ(locale_date_pattern("uk", 2), "d MMM y\u202F'р'.");
  EXPECT_EQ(locale_date_pattern("ar", 2), "d MMM\u060C y");
}

TEST(DatePatterns, WritesFieldsAndQuotedLiterals) {
  struct Case {
    const char* pattern;
    const char* language;
    std::int64_t year, month, day;
    const char* text;
  };
  // In "'o''clock' d" the second quote closes the first literal and the third opens another, so
  // the pair inside quotes writes no apostrophe: "o" and "clock" join up. The Finnish row tells
  // the two name lists apart, "tammikuuta" for "M" and "tammikuu" for "L".
  const Case cases[] = {
      {"dd", "de", 2024, 5, 5, "05"},
      {"d", "de", 2024, 5, 5, "5"},
      {"yy", "de", 2024, 5, 5, "24"},
      {"yy", "de", 2007, 5, 5, "07"},
      {"y yyy yyyy", "de", 2024, 5, 5, "2024 2024 2024"},
      {"M MM MMM MMMM", "de", 2024, 3, 1, "3 03 März März"},
      {"LLL LLLL", "de", 2024, 3, 1, "Mär März"},
      {"MMMM LLLL MMM", "fi", 2024, 1, 1, "tammikuuta tammikuu tammik."},
      {"'o''clock' d", "de", 2024, 5, 3, "oclock 3"},
      {"d '' d", "de", 2024, 5, 3, "3 ' 3"},
      {"d 'open", "de", 2024, 5, 3, "3 open"},
      {"d Q h", "de", 2024, 5, 3, "3  "},  // letters without a meaning write nothing
      {"y年M月d日", "ja", 2024, 5, 3, "2024年5月3日"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(write_date_pattern(c.pattern, names(c.language), c.year, c.month, c.day), c.text) << c.pattern;
}

}  // namespace
}  // namespace tavrin::decisions
