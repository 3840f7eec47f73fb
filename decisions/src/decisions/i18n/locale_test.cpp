/*
 * Runs a table of tags through parse_locale and then through locale_fallback_chain.
 */
#include "decisions/i18n/locale.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(LocaleTest, TagsParseAndChainAsScreensAndSystemsWriteThem) {
  struct Case {
    std::string_view tag;
    UiLocale locale;
    std::vector<std::string> chain;
  };
  // In "de-1996-CH" the four-byte piece is passed over on the way to the region, and in "-fr--ca"
  // the empty pieces count neither as language nor as region.
  const Case cases[] = {
      {"sv_FI", {"sv", "FI"}, {"sv-FI", "sv", "en"}},
      {"EN-us", {"en", "US"}, {"en-US", "en"}},
      {"", {"en", std::nullopt}, {"en"}},
      {"---", {"en", std::nullopt}, {"en"}},
      {"  de-1996-CH ", {"de", "CH"}, {"de-CH", "de", "en"}},
      {"es-419", {"es", std::nullopt}, {"es", "en"}},
      {"zh-Hant-TW", {"zh", "TW"}, {"zh-TW", "zh", "en"}},
      {"-fr--ca", {"fr", "CA"}, {"fr-CA", "fr", "en"}},
      {"english", {"english", std::nullopt}, {"english", "en"}},
      {"fi", {"fi", std::nullopt}, {"fi", "en"}},
      {"pt_BR", {"pt", "BR"}, {"pt-BR", "pt", "en"}},
      {" sv-fi ", {"sv", "FI"}, {"sv-FI", "sv", "en"}},
      {"zh-Hant", {"zh", std::nullopt}, {"zh", "en"}},
      {"-de", {"de", std::nullopt}, {"de", "en"}},
  };
  for (const Case& c : cases) {
    // The chain is built from the parsed locale, not from the expected one, so one wrong parse can
    // fail both checks of a row.
    const UiLocale locale = parse_locale(c.tag);
    EXPECT_EQ(locale, c.locale) << c.tag;
    EXPECT_EQ(locale_fallback_chain(locale), c.chain) << c.tag;
  }
}

}  // namespace
}  // namespace tavrin::decisions
