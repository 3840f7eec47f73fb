/*
 * Checks which values stay plain and which get quoted, and how two paragraphs are trimmed and
 * joined.
 */
#include "decisions/card_frontmatter/field_values.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(CardPlainOrQuoted, PlainOnlyWhereEveryReaderReadsTheValue) {
  struct Case {
    std::string_view in, want;
  };
  // The quoted rows would read as something else when plain: "2026" as a number, "no" as a boolean
  // in YAML 1.1, "x #y" as "x" and a comment.
  const Case cases[] = {
      {"", ""},
      {"Acme AB", "Acme AB"},
      {"2026-05-14T09:30:12Z", "2026-05-14T09:30:12Z"},
      {"Acme:", "\"Acme:\""},
      {"'quoted'", "\"'quoted'\""},
      {"a\"b: c", "\"a\\\"b: c\""},
      {"2026", "\"2026\""},
      {"no", "\"no\""},
      {"x #y", "\"x #y\""},
      {"one\ntwo", "\"one\\ntwo\""},
  };
  for (const auto& c : cases) EXPECT_EQ(card_plain_or_quoted(c.in), c.want) << c.in;
}

TEST(JoinParagraphs, TrimsAndSkipsEmpty) {
  EXPECT_EQ(join_paragraphs(std::nullopt, "  yes "), "yes");
  EXPECT_EQ(join_paragraphs("a", "b"), "a\n\nb");
  EXPECT_EQ(join_paragraphs(" a \n", "\t"), "a");
  EXPECT_EQ(join_paragraphs("", ""), "");
}

}  // namespace
}  // namespace tavrin::decisions
