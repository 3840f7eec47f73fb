#include "decisions/card_frontmatter/field_values.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(YamlQuoteString, EscapesInOrder) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"He said \"hi\"", R"("He said \"hi\"")"},
      {"a\\b", R"("a\\b")"},
      {"\\\"", R"("\\\"")"},
      {"one\r\ntwo", R"("one\ntwo")"},
      {"tab\there\x01", "\"tab\there\x01\""},
  };
  for (const auto& c : cases) EXPECT_EQ(yaml_quote_string(c.in), c.want) << c.in;
}

TEST(SetupCardQuote, EscapesQuotesAndBackslashesOnly) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"He said \"hi\"", R"("He said \"hi\"")"},
      {"a\\b\\\"", R"("a\\b\\\"")"},
      {"one\r\ntwo\tthree", "\"one\r\ntwo\tthree\""},
  };
  for (const auto& c : cases) EXPECT_EQ(setup_card_quote(c.in), c.want) << c.in;
}

TEST(JoinParagraphs, TrimsAndSkipsEmpty) {
  EXPECT_EQ(join_paragraphs(std::nullopt, "  yes "), "yes");
  EXPECT_EQ(join_paragraphs("a", "b"), "a\n\nb");
  EXPECT_EQ(join_paragraphs(" a \n", "\t"), "a");
  EXPECT_EQ(join_paragraphs("", ""), "");
}

}  // namespace
}  // namespace tavrin::decisions
