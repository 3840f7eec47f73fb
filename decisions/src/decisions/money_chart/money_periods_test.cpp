/*
 * Pins how period texts are classified, expanded into months, labelled and offered, mostly through
 * tables of edge cases. The odd inputs matter most: signed numbers, months and quarters out of
 * range, and windows just outside the 2 to 36 limit. They show which texts are accepted as a kind
 * and which fall to other.
 */
#include "decisions/money_chart/money_periods.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

using Kind = PeriodKind::Kind;

TEST(MoneyPeriodsTest, KindsAndRollingWindows) {
  struct Case {
    const char* text;
    PeriodKind kind;
  };
  // "2026-5" is one character short and "2026-q2" has a small q. "-3m", "1m" and "37m" read as
  // numbers but lie outside the allowed window lengths, while a plus sign is accepted.
  const Case cases[] = {
      {"2026", {Kind::year, 0}},
      {"+202", {Kind::year, 0}},
      {"2026-05", {Kind::month, 0}},
      {"2026-13", {Kind::month, 0}},
      {"2026-Q2", {Kind::quarter, 0}},
      {"2026-Q9", {Kind::quarter, 0}},
      {"2026-q2", {Kind::other, 0}},
      {"2026-5", {Kind::other, 0}},
      {"12m-2026-05", {Kind::rolling, 12}},
      {"+12m-2026-05", {Kind::rolling, 12}},
      {"-3m-2026-05", {Kind::other, 0}},
      {"1m-2026-05", {Kind::other, 0}},
      {"37m-2026-05", {Kind::other, 0}},
      {"12m-2026", {Kind::other, 0}},
      {"12m-12m-2026-05", {Kind::other, 0}},
      {"36m-2026-05", {Kind::rolling, 36}},
      {"", {Kind::other, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(period_kind(c.text), c.kind) << c.text;
  EXPECT_EQ(parse_rolling_period("12m-2026-05"), (std::pair<int, std::string>{12, "2026-05"}));
  EXPECT_TRUE(is_not_rolling_period("2026-05"));

  const std::vector<std::string> texts = {"12m-2026-05", "6m-2026-05", "2026-05", "12m-2025-12"};
  // The 6-month window is left out because the length is part of the kind, and the end month is
  // not.
  EXPECT_EQ(periods_of_same_kind(texts, {Kind::rolling, 12}),
            (std::vector<std::string>{"12m-2026-05", "12m-2025-12"}));
  EXPECT_EQ(periods_of_same_kind(texts, {Kind::month, 0}), std::vector<std::string>{"2026-05"});
  // Both texts are of kind other, yet the result is empty: other is never treated as a shared
  // kind.
  EXPECT_TRUE(periods_of_same_kind({"x", "y"}, {Kind::other, 0}).empty());
  const std::vector<std::string> offered = {"2026-05", "12m-2026-05", "6m-2026-05"};
  // The exception is skipped wherever it stands in the list, and the month before it is passed
  // over because it is not a window.
  EXPECT_EQ(next_other_rolling_period(offered, "12m-2026-05"), "6m-2026-05");
  EXPECT_EQ(next_other_rolling_period(offered, std::nullopt), "12m-2026-05");
  EXPECT_EQ(next_other_rolling_period({"2026-05"}, std::nullopt), std::nullopt);
}

TEST(MoneyPeriodsTest, MonthsAndLabels) {
  using Months = std::vector<std::string>;
  EXPECT_EQ(months_of_period("2026-03"), Months{"2026-03"});
  EXPECT_EQ(months_of_period("2026-Q2"), (Months{"2026-04", "2026-05", "2026-06"}));
  // An out-of-range quarter still expands by the same formula, 3*7-2 = 19 up to 21, and is not
  // clamped.
  EXPECT_EQ(months_of_period("2026-Q7"), (Months{"2026-19", "2026-20", "2026-21"}));
  EXPECT_EQ(months_of_period("2026").size(), 12u);
  EXPECT_EQ(months_of_period("2026").back(), "2026-12");
  // The window crosses a year border, so the month arithmetic has to step back from January 2026
  // to December 2025.
  EXPECT_EQ(months_of_period("3m-2026-02"), (Months{"2025-12", "2026-01", "2026-02"}));
  EXPECT_EQ(months_of_period("12m-2026-12").front(), "2026-01");
  // A window of one month is not a rolling period, so it covers nothing, not even its end month.
  EXPECT_TRUE(months_of_period("1m-2026-03").empty());
  EXPECT_TRUE(months_of_period("spring").empty());

  struct Case {
    const char* period;
    const char* language;
    const char* label;
  };
  // Months 00 and 13 are clamped in the label although they count as months. The plus sign
  // vanishes from the 12-month label because the parsed number is printed, not the text. The
  // German quarter keeps the English form.
  const Case cases[] = {
      {"2026-03", "en", "March 2026"},
      {"2026-00", "en", "January 2026"},
      {"2026-13", "en", "December 2026"},
      {"2026-Q2", "en", "Q2 2026"},
      {"12m-2026-03", "en", "12 months to March 2026"},
      {"+12m-2026-03", "en", "12 months to March 2026"},
      {"2026", "en", "2026"},
      {"spring", "en", "spring"},
      {"2026-05", "de", "Mai 2026"},
      {"2026-13", "de", "Dezember 2026"},
      {"2026-05", "ja", "2026年5月"},
      {"2026-05", "cs", "květen 2026"},
      {"2026-Q2", "de", "Q2 2026"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(money_period_label(c.period, UiLocale{c.language, std::nullopt}), c.label)
        << c.period << c.language;
  }
  EXPECT_EQ(english_period_label("12m-2026-03"), "12 months to March 2026");
  EXPECT_EQ(english_period_label("2026-13"), "December 2026");
}

TEST(MoneyPeriodsTest, OfferedPeriods) {
  // Of the two 12-month windows only the later end is offered, while both plain months stay.
  // "notes.txt" and "2026-06.MD" fail the file ending, and "spring" has the ending but no period
  // kind.
  EXPECT_EQ(offered_periods({"2026-04.md", "2026-05.md", "12m-2026-04.md", "12m-2026-05.md", "3m-2026-05.md",
                             "2026-Q1.md", "2025.md", "notes.txt", "spring.md", "2026-06.MD"}),
            (std::vector<std::string>{"12m-2026-05", "3m-2026-05", "2026-05", "2026-04", "2026-Q1", "2025"}));
  // On equal end months the first file stays.
  EXPECT_EQ(offered_periods({"+3m-2026-05.md", "3m-2026-05.md"}), std::vector<std::string>{"+3m-2026-05"});
}

}  // namespace
}  // namespace tavrin::decisions
