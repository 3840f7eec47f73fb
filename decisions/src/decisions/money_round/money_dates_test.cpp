/*
 * Checks the date readers and labels against fixed texts, with no clock involved. The cases mark
 * where the readers part: split_ymd takes "2026-3-5" and 31 February, while ymd_day_number wants
 * ten bytes and a real day.
 */
#include "decisions/money_round/money_dates.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(MoneyDatesTest, SplitsDates) {
  EXPECT_EQ(split_ymd("2026-3-5"), (YmdParts{"2026", 3, 5}));
  EXPECT_EQ(split_ymd("2026-02-31"), (YmdParts{"2026", 2, 31}));
  EXPECT_EQ(split_ymd("2026--03-05"), (YmdParts{"2026", 3, 5}));
  EXPECT_EQ(split_ymd("2026-+3-5"), (YmdParts{"2026", 3, 5}));
  // Refused in turn for the month (13, then 0), a trailing blank in the day, two pieces, four
  // pieces, and no date at all.
  for (const char* no : {"2026-13-01", "2026-00-01", "2026-03-05 ", "2026-03", "2026-03-05-01", "soon", ""})
    EXPECT_EQ(split_ymd(no), std::nullopt) << no;
}

TEST(MoneyDatesTest, DayNumbersOfCalendarDaysOnly) {
  EXPECT_EQ(ymd_day_number("1970-01-01"), 0);
  // 1 January 2024 is day 19723; 31 days of January and 28 of February bring the 29th to 19782.
  EXPECT_EQ(ymd_day_number("2024-02-29"), 19782);
  EXPECT_EQ(*ymd_day_number("2025-03-01") - *ymd_day_number("2025-02-28"), 1);
  // "+025-03-05" has the right length and dashes, so only the digit check can refuse it.
  for (const char* no :
       {"2025-02-29", "2025-13-01", "2025-00-10", "2025-3-05", "2025-03-05 ", "+025-03-05", "2025/03/05", ""})
    EXPECT_EQ(ymd_day_number(no), std::nullopt) << no;
}

TEST(MoneyDatesTest, PatternsOfTheLanguages) {
  // "MMM" is CLDR's abbreviated format name, which for March in Russian is "мар.".
  EXPECT_EQ(format_date_pattern("ru", 2, 2026, 3, 5), "5 мар. 2026\u202Fг.");
  EXPECT_EQ(format_date_pattern("ru", 0, 2026, 3, 5), "5 марта");
  EXPECT_EQ(format_date_pattern("ja", 2, 2026, 3, 5), "2026年3月5日");
  EXPECT_EQ(format_date_pattern("de", 4, 2026, 3, 1), "Mär");
  EXPECT_EQ(format_date_pattern("de", 4, 2026, 13, 1), std::nullopt);
  // English has no pattern here, which is what sends the labels to their English form.
  EXPECT_EQ(format_date_pattern("en", 2, 2026, 3, 5), std::nullopt);
  EXPECT_EQ(localized_date_label("x-03-05", 2, "de"), "5. März 2000");
  EXPECT_EQ(localized_date_label("soon", 2, "de"), std::nullopt);
}

TEST(MoneyDatesTest, Labels) {
  struct Case {
    std::string label;
    const char* expected;
  };
  // "sv-SE" is expected in the English form. "2026-3-5" comes back unchanged from
  // date_label_within_year, which needs its dashes at bytes 4 and 7, though split_ymd reads it.
  const Case cases[] = {
      {short_date_label("2026-03-05", "de"), "5. März 2026"},
      {short_date_label("2026-03-05", "en"), "5 Mar 2026"},
      {short_date_label("2026-03-05", "sv-SE"), "5 Mar 2026"},
      {short_date_label("soon", "de"), "soon"},
      {day_month_long_label("2026-03-05", "de"), "5. März"},
      {day_month_long_label("2026-03-05", "en"), "5 March"},
      {day_month_long_label("soon", "en"), "soon"},
      {day_month_label("2026-03-05"), "5 Mar"},
      {day_month_label("2026-13-05"), "2026-13-05"},
      {date_label_within_year("2026-03-05", "2026-11-30"), "5 Mar"},
      {date_label_within_year("2026-03-05", "2025-12-31"), "5 Mar 2026"},
      {date_label_within_year("2026-03-32", "2026-01-01"), "2026-03-32"},
      {date_label_within_year("+026-+3-05", "2026-01-01"), "5 Mar 26"},
      {date_label_within_year("2026-03-05T10:00", ""), "5 Mar 2026"},
      {date_label_within_year("2026-3-5", "2026"), "2026-3-5"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.label, c.expected);

  EXPECT_EQ(iso_date_label("2026-03-05T10:00"), "5 Mar 2026");
  EXPECT_EQ(iso_date_label("2026-3-5xxxxx"), std::nullopt);  // the third piece reads "5xx"
  EXPECT_EQ(iso_date_label("2026-+3-05"), "5 Mar 2026");
  EXPECT_EQ(iso_date_label("2026-13-05"), std::nullopt);
  // Nine bytes, so refused on length alone. The next case has eleven and reaches the check for a
  // split character.
  EXPECT_EQ(iso_date_label("2026-03-0"), std::nullopt);
  EXPECT_EQ(iso_date_label("2026-03-0\xC3\xA9"), std::nullopt);  // byte ten inside a character
}

}  // namespace
}  // namespace tavrin::decisions
