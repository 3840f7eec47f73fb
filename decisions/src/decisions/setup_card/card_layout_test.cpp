#include "decisions/setup_card/card_layout.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(CardRemoveFrontmatterKeys, DropsKeyLinesWithTheirValues) {
  struct Case {
    std::string_view name;
    std::string_view card;
    std::vector<std::string_view> keys;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"plain and empty values",
       "---\nnote: x\nstatus: open\nnote:\n---\nBody",
       {"note"},
       "---\nstatus: open\n---\n\nBody"},
      {"look-alikes stay",
       "---\n  note: x\nnotes: y\nnote\nnote : z\n---\nB",
       {"note"},
       "---\n  note: x\nnotes: y\nnote\nnote : z\n---\n\nB"},
      {"a block goes with its key",
       "---\nnote: |\n  first\n\n  second\nstatus: open\n---\nB",
       {"note"},
       "---\nstatus: open\n---\n\nB"},
      {"an open quote goes with its key",
       "---\nq: Q\nnote: \"one\nstill note\"\nstatus: open\n---\nB",
       {"note"},
       "---\nq: Q\nstatus: open\n---\n\nB"},
      {"several keys", "---\na: 1\nb: 2\nc: 3\n---\n\n\nB\n", {"a", "c"}, "---\nb: 2\n---\n\nB\n"},
      {"CR LF card", "---\r\na: 1\r\nb: 2\r\n---\r\nB\r\n", {"b"}, "---\na: 1\n---\n\nB\r\n"},
      {"no frontmatter", "note: x\n", {"note"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(card_remove_frontmatter_keys(c.card, c.keys), c.want) << c.name;
}

TEST(CardTidyLayout, OneBlankLineBeforeTheBody) {
  EXPECT_EQ(card_tidy_layout("---\na: 1\n---\nBody"), "---\na: 1\n---\n\nBody");
  EXPECT_EQ(card_tidy_layout("---\n\na: 1\n\n---\n\n\n\nBody\n\n"), "---\na: 1\n---\n\nBody\n\n");
  EXPECT_EQ(card_tidy_layout("---\n---\n"), "---\n\n---\n\n");
  EXPECT_EQ(card_tidy_layout("Body"), std::nullopt);
}

}  // namespace
}  // namespace tavrin::decisions
