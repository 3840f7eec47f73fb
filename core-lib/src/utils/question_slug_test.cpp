/*
 * Checks the slug built from a question's text and its time stamp: the date part, the folding of
 * accented letters, the limit on words, and the number used when no word is left.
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
  const Case cases[] = {
      {"A favour, if you have a minute", "2025-04-02T08:00:00+00:00", "q-20250402-a-favour-if-you-have-a"},
      {"Straße à Köln: Œuvre ÇA?", "2025-04-02T08:00:00Z", "q-20250402-strasse-a-koeln-oeuvre-ca"},
      {"Über ÅSA—Łódź 2025", "2025-04-02", "q-20250402-ueber-asa-lodz-2025"},
      {"Nå, 日本 ok", "short", "q--na-ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(question_slug_from_text(c.text, c.stamp), c.slug) << c.text;
  // No word: the time in milliseconds stands in.
  const auto slug = question_slug_from_text("?! —", "2025-04-02T08:00:00Z");
  // The prefix is 11 characters long, so the digit check below starts at index 11 and the size
  // check asks for at least 13 digits.
  ASSERT_TRUE(slug.starts_with("q-20250402-")) << slug;
  EXPECT_GT(slug.size(), std::string("q-20250402-").size() + 12);
  EXPECT_EQ(slug.find_first_not_of("0123456789", 11), std::string::npos) << slug;
}

}  // namespace
}  // namespace tavrin::utils
