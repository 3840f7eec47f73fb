/*
 * Checks slugs against a table of questions and stamps, and then the one result that depends on
 * the clock, which can be tested only by its shape.
 */
#include "utils/question_slug.h"

#include <gtest/gtest.h>

namespace tavrin::utils {
namespace {

TEST(QuestionSlugTest, DateAndFoldedWords) {
  struct Case {
    const char* text;
    const char* stamp;
    const char* slug;
  };
  // Punctuation splits numbers too, so "€29.99" gives "29-99". Letters outside the folding table
  // separate as well: the ligature in "ﬁne" and the long s in "ſo" drop out and leave "ne-o".
  const Case cases[] = {
      {"A favour, if you have a minute", "2025-04-02T08:00:00+00:00", "q-20250402-a-favour-if-you-have-a"},
      {"Straße à Köln: Œuvre ÇA?", "2025-04-02T08:00:00Z", "q-20250402-strasse-a-koeln-oeuvre-ca"},
      {"Über ÅSA—Łódź 2025", "2025-04-02", "q-20250402-ueber-asa-lodz-2025"},
      {"Nå, 日本 ok", "short", "q--na-ok"},
      {"Was ist das?", "2026-05-12T08:00:00.5+00:00", "q-20260512-was-ist-das"},
      {"Größe für Übergänge", "2026-05-12T08:00:00+00:00", "q-20260512-groesse-fuer-uebergaenge"},
      {"one two three four five six seven eight nine", "2026-05-12",
       "q-20260512-one-two-three-four-five-six"},
      {"Was the €29.99 charge business?", "2026-05-12T08:00:00+00:00",
       "q-20260512-was-the-29-99-charge-business"},
      // Every folded letter of the table, upper-case ones lowered first; other letters separate.
      {"ÀÁÂÃÅĀĄ ÄÆ ÇĆČ Ď ÈÉÊËĒĘĚ Ğ", "2026-05-12", "q-20260512-aaaaaaa-aeae-ccc-d-eeeeeee-g"},
      {"ÌÍÎÏı Ł ÑŃŇ ÒÓÔÕØŐ ÖŒ Ř", "2026-05-12", "q-20260512-iiiii-l-nnn-oooooo-oeoe-r"},
      {"ŚŞŠ Ť ÙÚÛŮŰ Ü ÝŸ ŹŻŽ", "2026-05-12", "q-20260512-sss-t-uuuuu-ue-yy-zzz"},
      {"ﬁne ſo Ω", "2026-05-12", "q-20260512-ne-o"},
      // A tenth byte inside a character gives no date part.
      {"Rent?", "2026-05-1\xC3\xA4", "q--rent"},
      {"Rent?", "2026-05-1\xC3\xA4x", "q--rent"},
      {"Rent?", "2026-05-\xC3\xA4", "q-202605\xC3\xA4-rent"},
  };
  for (const auto& c : cases) EXPECT_EQ(question_slug_from_text(c.text, c.stamp), c.slug) << c.text;
  // No word: the time in milliseconds stands in.
  const auto slug = question_slug_from_text("?! —", "2025-04-02T08:00:00Z");
  // Asserted because the digit check below starts at index 11, the length of this prefix.
  ASSERT_TRUE(slug.starts_with("q-20250402-")) << slug;
  // More than 12 digits must follow the prefix; the present time in milliseconds since 1970 has
  // 13.
  EXPECT_GT(slug.size(), std::string("q-20250402-").size() + 12);
  EXPECT_EQ(slug.find_first_not_of("0123456789", 11), std::string::npos) << slug;
}

}  // namespace
}  // namespace tavrin::utils
