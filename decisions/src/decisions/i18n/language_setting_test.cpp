/*
 * Checks the reading of locale texts in both strictnesses, the country list alone, the way back to
 * text and the three configuration states. The two reader tests share several inputs, and the
 * hyphen form with a bad language is where their results part.
 */
#include "decisions/i18n/language_setting.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(LanguageSettingTest, ReadsTheSettingForms) {
  struct Case {
    std::string_view text;
    std::optional<LocaleSetting> setting;
  };
  // A wrong language gives no setting at all, while wrong countries only disappear: "fi|SE-FI"
  // still reads as fi. "s v|FI" fails because trimming removes outer spaces and leaves the inner
  // one.
  const Case cases[] = {
      {"sv|FI,SE", LocaleSetting{"sv", {"FI", "SE"}}},
      {"  SV | fi , se, fi, xyz  ", LocaleSetting{"sv", {"FI", "SE"}}},
      {"sv-FI", LocaleSetting{"sv", {"FI"}}},
      {"sv_FI", LocaleSetting{"sv", {"FI"}}},
      {"sv", LocaleSetting{"sv", {}}},
      {"sv|", LocaleSetting{"sv", {}}},
      {"zh-Hant-TW", LocaleSetting{"zh", {}}},
      {"fi|SE-FI", LocaleSetting{"fi", {}}},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"|FI", std::nullopt},
      {"sv1", std::nullopt},
      {"12|FI", std::nullopt},
      // The hyphen form checks its language like the others.
      {"-FI", std::nullopt},
      {"12-FI", std::nullopt},
      {"s v|FI", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_locale_setting(c.text), c.setting) << c.text;
}

TEST(LanguageSettingTest, ScreensTagReaderTakesTheHyphenFormUnchecked) {
  struct Case {
    std::string_view text;
    std::optional<ParsedLocaleTag> tag;
    UiLocale locale;
  };
  // "s1-FI" is taken and "s1|FI" is not, so the leniency belongs to the hyphen form alone. In the
  // third row FI is listed before AX, which makes it the region.
  const Case cases[] = {
      {"sv|fi", ParsedLocaleTag{"sv", {"FI"}}, {"sv", "FI"}},
      {"  SV_fi  ", ParsedLocaleTag{"sv", {"FI"}}, {"sv", "FI"}},
      {"sv|FI,ax,FI,12,xyz", ParsedLocaleTag{"sv", {"FI", "AX"}}, {"sv", "FI"}},
      {"s1-FI", ParsedLocaleTag{"s1", {"FI"}}, {"s1", "FI"}},
      {"-FI", ParsedLocaleTag{"", {"FI"}}, {"", "FI"}},
      {"sv", ParsedLocaleTag{"sv", {}}, {"sv", std::nullopt}},
      {"sv|", ParsedLocaleTag{"sv", {}}, {"sv", std::nullopt}},
      {"s1|FI", std::nullopt, {}},
      {"12", std::nullopt, {}},
      {"", std::nullopt, {}},
      {"   ", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_locale_tag(c.text), c.tag) << c.text;
    // Rows without a tag have nothing to convert, so their empty locale is just a filler.
    if (c.tag) {
      EXPECT_EQ(locale_from_parsed_tag(*c.tag), c.locale) << c.text;
    }
  }
}

TEST(LanguageSettingTest, CountryListKeepsTwoLetterCodesOnceInOrder) {
  // Each rule meets an item here: "se" comes back as a repeat, ",," gives an empty one, "F1" has a
  // digit and "FIN" is too long. The kept codes follow first mention, not the alphabet.
  EXPECT_EQ(parse_country_list(" se ,FI,se,,F1,FIN,fi , DE"), (std::vector<std::string>{"SE", "FI", "DE"}));
  EXPECT_TRUE(parse_country_list("").empty());
  // Two letters to the eye but four bytes in UTF-8, so the length check already refuses it.
  EXPECT_TRUE(parse_country_list("ÅÄ").empty());
}

TEST(LanguageSettingTest, WritesBackWhatItReads) {
  // These texts are already in the written form. Others do not come back unchanged: "sv-FI" would
  // be written as "sv|FI".
  for (std::string_view text : {"sv|FI,SE", "sv", "fi|FI"})
    EXPECT_EQ(format_locale_setting(*parse_locale_setting(text)), text);
  EXPECT_EQ(format_locale_setting({"sv", {"FI", "SE"}}), "sv|FI,SE");
}

TEST(LanguageSettingTest, StateOfTheConfiguration) {
  using Kind = LocaleSettingState::Kind;
  // The locale text is a good one, yet a failed read outweighs it.
  EXPECT_EQ(locale_setting_state(false, "sv|FI").kind, Kind::unreadable);
  EXPECT_EQ(locale_setting_state(true, std::nullopt).kind, Kind::not_chosen);
  EXPECT_EQ(locale_setting_state(true, "12|FI").kind, Kind::not_chosen);
  // Ties the state to the strict reader; the screens' tag reader would accept "-FI" with an empty
  // language.
  EXPECT_EQ(locale_setting_state(true, "-FI").kind, Kind::not_chosen);
  EXPECT_EQ(locale_setting_state(true, "sv|FI"), (LocaleSettingState{Kind::chosen, {"sv", {"FI"}}}));
}

}  // namespace
}  // namespace tavrin::decisions
