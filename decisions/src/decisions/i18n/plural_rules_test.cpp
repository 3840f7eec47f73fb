/*
 * Checks plural_category in two ways: against a short table of chosen counts, and against ICU's
 * plural rules for every whole number from 0 to a million in 24 languages. The table also covers
 * what the sweep does not reach, namely negative counts and language codes that are unknown, empty
 * or longer than two letters.
 */
#include "decisions/i18n/plural_rules.h"

#include <gtest/gtest.h>
#include <unicode/upluralrules.h>

#include <cstdint>
#include <limits>
#include <string>

namespace tavrin::decisions {
namespace {

TEST(PluralRulesTest, HandRulesPickTheCategory) {
  struct Case {
    std::string_view language;
    std::int64_t count;
    std::string_view category;
  };
  // The smallest 64-bit count has the absolute value 9223372036854775808, whose last digit 8 makes
  // it "many" in Russian.
  const Case cases[] = {
      {"en", 0, "other"},
      {"en", 1, "one"},
      {"en", -1, "one"},
      {"en", 2, "other"},
      {"fr", 0, "one"},
      {"fr", 1, "one"},
      {"fr", 2, "other"},
      {"pt", 0, "one"},
      {"cs", 1, "one"},
      {"cs", 4, "few"},
      {"cs", 5, "other"},
      {"he", 2, "two"},
      {"he", 10, "other"},
      {"ar", 0, "zero"},
      {"ar", 1, "one"},
      {"ar", 2, "two"},
      {"ar", 3, "few"},
      {"ar", 11, "many"},
      {"ar", 100, "other"},
      {"ar", 102, "other"},
      {"ar", 103, "few"},
      {"ar", 111, "many"},
      {"ru", 1, "one"},
      {"ru", 11, "many"},
      {"ru", 21, "one"},
      {"ru", 22, "few"},
      {"ru", 25, "many"},
      {"ru", 112, "many"},
      {"uk", 0, "many"},
      {"pl", 1, "one"},
      {"pl", 2, "few"},
      {"pl", 5, "many"},
      {"pl", 12, "many"},
      {"pl", 21, "many"},
      {"pl", 22, "few"},
      {"ja", 1, "other"},
      {"zh", 1, "other"},
      {"sv", 1, "one"},
      {"sv", 0, "other"},
      {"eng", 1, "one"},
      {"eng", 2, "other"},
      {"", 1, "one"},
      {"xx", 1, "one"},
      {"xx", 3, "other"},
      // The absolute value of the smallest count is still a count.
      {"ru", std::numeric_limits<std::int64_t>::min(), "many"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plural_category(c.language, c.count), c.category) << c.language << " " << c.count;
}

// The hand rules follow CLDR's for whole numbers. CLDR also gives "many" to whole millions in
// French, Portuguese, Spanish and Italian (for "1 million de …"); the catalogs carry no such
// texts, so those counts keep their "other".
TEST(PluralRulesTest, AgreesWithIcuForCountsUpToAMillion) {
  const char* languages[] = {"ar", "cs", "da", "de", "en", "es", "et", "fi", "fr", "he", "id", "it",
                             "ja", "ko", "nb", "nl", "pl", "pt", "ru", "sv", "tr", "uk", "vi", "zh"};
  // The loop includes this value, because it is the one count in the range where the whole-million
  // exception applies.
  constexpr std::int64_t kLast = 1'000'000;
  for (const char* language : languages) {
    UErrorCode status = U_ZERO_ERROR;
    UPluralRules* rules = uplrules_open(language, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << language;
    const std::string_view lang(language);
    const bool millions_many = lang == "fr" || lang == "pt" || lang == "es" || lang == "it";
    // Five mismatches end the sweep of a language, so a broken rule does not print up to a million
    // failures.
    int mismatches = 0;
    for (std::int64_t n = 0; n <= kLast && mismatches < 5; ++n) {
      UChar keyword[16];
      // ICU takes the number as a double, which holds whole numbers of this size exactly.
      const int32_t length = uplrules_select(rules, static_cast<double>(n), keyword, 16, &status);
      ASSERT_TRUE(U_SUCCESS(status)) << language << " " << n;
      std::string icu;
      // Plural keywords are plain ASCII, so narrowing each UTF-16 unit to a char loses nothing.
      for (int32_t i = 0; i < length; ++i) icu += static_cast<char>(keyword[i]);
      // Zero is also divisible by a million and has to be kept out: it belongs to the ordinary
      // comparison, where French gives "one".
      if (millions_many && n != 0 && n % 1'000'000 == 0) {
        EXPECT_EQ(icu, "many") << language << " " << n;
        EXPECT_EQ(plural_category(lang, n), "other") << language << " " << n;
        continue;
      }
      if (plural_category(lang, n) != icu) {
        ++mismatches;
        ADD_FAILURE() << language << " " << n << ": ours " << plural_category(lang, n) << ", ICU " << icu;
      }
    }
    // Each language opens its own rules object, which the caller must close.
    uplrules_close(rules);
  }
}

}  // namespace
}  // namespace tavrin::decisions
