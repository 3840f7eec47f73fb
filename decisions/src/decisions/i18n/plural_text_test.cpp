#include "decisions/i18n/plural_text.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(FillPlaceholdersTest, OnePassAndValuesGoInAsTheyAre) {
  struct Case {
    std::string_view text;
    std::vector<PlaceholderPair> pairs;
    std::string_view filled;
  };
  const Case cases[] = {
      {"{view}: rings of closeness by sector", {{"view", "Radar"}}, "Radar: rings of closeness by sector"},
      {"{a} and {a}", {{"a", "x"}}, "x and x"},
      {"{a} {b}", {{"a", "{b}"}, {"b", "2"}}, "{b} 2"},  // a value is never filled
      {"{a} {b}", {{"b", "{a}"}, {"a", "1"}}, "1 {a}"},
      {"{b}", {{"b", "{b}"}}, "{b}"},
      {"{name} ({count} open)", {{"name", "My {count} vault"}, {"count", "3"}}, "My {count} vault (3 open)"},
      {"{a} {a}", {{"a", "first"}, {"a", "second"}}, "first first"},
      {"{{a}} {a", {{"a", "x"}}, "{x} {a"},
      {"{unknown} stays", {{"other", "x"}}, "{unknown} stays"},
      {"{ a } {A}", {{"a", "x"}}, "{ a } {A}"},
      {"no placeholders", {}, "no placeholders"},
      {"{a}{a}", {{"a", ""}}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fill_placeholders(c.text, c.pairs), c.filled) << c.text;
}

TEST(PluralTextTest, PicksTheCategoryTextWithEnglishAndOtherFallbacks) {
  const UiLocale en = parse_locale("en");
  const UiLocale fr = parse_locale("fr-CA");
  const UiLocale ja = parse_locale("ja");
  const UiLocale ru = parse_locale("ru");
  EXPECT_EQ(plural_count_text("money", "rows_count", 1, {}, en), "1 row");
  EXPECT_EQ(plural_count_text("money", "rows_count", 0, {}, en), "0 rows");
  EXPECT_EQ(plural_count_text("money", "rows_count", -1, {}, en), "-1 row");
  EXPECT_EQ(plural_count_text("money", "rows_count", -3, {}, en), "-3 rows");
  // French 0 is "one": its "_one" text comes from English through the chain.
  EXPECT_EQ(plural_count_text("money", "rows_count", 0, {}, fr), "0 row");
  // Russian "few" has no text in any document of the chain, so "_other" answers.
  EXPECT_EQ(plural_count_text("money", "rows_count", 22, {}, ru), "22 rows");
  EXPECT_EQ(plural_count_text("app", "cards_need_you", 1, {}, ja), "1 cards need you");
  EXPECT_EQ(plural_count_text("app", "cards_need_you", 1, {}, en), "1 card needs you");
  EXPECT_EQ(plural_text("money", "rows_count", "1,234", 1234, {}, en), "1,234 rows");
}

TEST(PluralTextTest, CountIsFilledLastAndMissingTextsShowTheirKey) {
  const UiLocale en = parse_locale("en");
  EXPECT_EQ(plural_count_text("map", "x", 2, {}, en), "⟦map.x⟧");
  EXPECT_EQ(plural_count_text("nowhere", "rows_count", 2, {}, en), "⟦nowhere.rows_count⟧");
  // A non-counted key of that name does not count as a plural text.
  EXPECT_EQ(plural_count_text("map", "radar_a11y", 2, {}, en), "⟦map.radar_a11y⟧");
  // The count fills "{count}", whatever the caller's pairs, and a caller's value is not filled.
  EXPECT_EQ(plural_text("money", "rows_count", "7", 7, {{"count", "about {count}"}}, en), "7 rows");
}

TEST(PluralTextTest, FilledTextsAndTheMarkerOfAMissingKey) {
  const UiLocale sv = parse_locale("sv-FI");
  // Swedish has no text yet: the English one, filled.
  EXPECT_EQ(i18n_text("sessions", "acceptance_decline_quit", {{"product", "Quobel"}}, sv),
            "No — quit Quobel");
  EXPECT_EQ(i18n_text("sessions", "no_such_key", {{"product", "Quobel"}}, sv), "⟦sessions.no_such_key⟧");
}

}  // namespace
}  // namespace tavrin::decisions
