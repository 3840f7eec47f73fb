/*
 * Checks the slug and the English date label against tables of input and expected text, including
 * inputs that must come back empty or unchanged.
 */
#include "decisions/money_round/name_and_date_text.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(SlugFromName, KeepsAsciiWordsAndFoldsTheRest) {
  // "Пётр" turns into dashes only, and trimming leaves nothing, so callers must expect an empty
  // slug. In "../x" the dots and the slash fold into one dash that is then trimmed.
  const std::pair<const char*, const char*> cases[] = {
      {"Our Neighbours", "our-neighbours"},
      {"  Anna-Lena  Berg ", "anna-lena-berg"},
      {"snake_case_Name", "snake_case_name"},
      {"Åsa Öberg", "sa-berg"},
      {"Пётр", ""},
      {"../x", "x"},
      {"R2 D2!", "r2-d2"},
      {"a\x80"
       "b",
       "a-b"},  // a stray byte counts as one character
      {"", ""},
  };
  for (const auto& [name, slug] : cases) EXPECT_EQ(slug_from_name(name), slug) << name;
}

TEST(EnglishDateLabel, YearShownOnlyOutsideTodaysYear) {
  struct Case {
    const char* date;
    const char* today;
    const char* label;
  };
  // The same date is labelled with and without its year, depending on today. "2024-5-3" is under
  // ten bytes, so it is returned as it came.
  const Case cases[] = {
      {"2024-05-03", "2024-11-20", "3 May"},
      {"2024-05-03", "2025-01-02", "3 May 2024"},
      {"2024-12-31T10:00", "2024-01-01", "31 Dec"},
      {"2024-02-31", "2024-01-01", "31 Feb"},  // the day is not checked against the month
      {"2024-13-01", "2024-01-01", "2024-13-01"},
      {"2024-05-00", "2024-01-01", "2024-05-00"},
      {"2024/05/03", "2024-01-01", "2024/05/03"},
      {"soon", "2024-01-01", "soon"},
      {"2024-5-3", "2024-01-01", "2024-5-3"},
  };
  for (const auto& c : cases) EXPECT_EQ(english_date_label(c.date, c.today), c.label) << c.date;
}

}  // namespace
}  // namespace tavrin::decisions
