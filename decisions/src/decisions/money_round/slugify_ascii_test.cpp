/*
 * Compares slugs with expected text, including input that leaves nothing.
 */
#include "decisions/money_round/slugify_ascii.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(SlugifyAsciiTest, Cases) {
  // In "Säästö" the four bytes of "ää" become one dash, and those of "ö" merge with the blanks and
  // dashes after it.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Checking Account", "checking-account"},
      {"  Säästö -- tili_2 ", "s-st-tili_2"},
      {"---", ""},
      {"ÄÖ", ""},
      {"", ""},
      {"a..b", "a-b"},
  };
  for (auto [text, slug] : cases) EXPECT_EQ(slugify_ascii(text), slug) << text;
}

}  // namespace
}  // namespace tavrin::decisions
