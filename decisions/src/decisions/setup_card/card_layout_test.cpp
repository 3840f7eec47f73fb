/*
 * Pins the exact text of a tidied card, including line feeds kept at the body's end and an empty
 * frontmatter's own line.
 */
#include "decisions/setup_card/card_layout.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(CardTidyLayout, OneBlankLineBeforeTheBody) {
  EXPECT_EQ(card_tidy_layout("---\na: 1\n---\nBody"), "---\na: 1\n---\n\nBody");
  EXPECT_EQ(card_tidy_layout("---\n\na: 1\n\n---\n\n\n\nBody\n\n"), "---\na: 1\n---\n\nBody\n\n");
  EXPECT_EQ(card_tidy_layout("---\n---\n"), "---\n\n---\n\n");
  EXPECT_EQ(card_tidy_layout("Body"), std::nullopt);
}

}  // namespace
}  // namespace tavrin::decisions
