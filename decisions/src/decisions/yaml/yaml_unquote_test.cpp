/*
 * Tests the scalar reader with a table of fixed inputs and with a round trip, in which random text
 * quoted by card_quote_string must come back unchanged.
 */
#include "decisions/yaml/yaml_unquote.h"

#include <gtest/gtest.h>

#include <random>

#include "decisions/card_frontmatter/field_values.h"

namespace tavrin::decisions {
namespace {

TEST(YamlUnquoteScalar, DecodesDoubleQuotedOnly) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"  plain  ", "plain"},
      {"'x'", "'x'"},
      {R"("a\qb")", R"(a\qb)"},
      {R"("a\"b\\c\nd\te")", "a\"b\\c\nd\te"},
      {R"("ends\")", "ends\\"},  // a backslash before the closing quote stays
      {"\"\"", ""},
      {"\"", "\""},
      {" \"x\" ", "x"},
      {"\"x", "\"x"},
  };
  for (const auto& c : cases) EXPECT_EQ(yaml_unquote_scalar(c.in), c.want) << c.in;
}

TEST(YamlUnquoteScalar, UndoesQuotingOfAnyTextWithoutCarriageReturns) {
  // The pieces include ones that look like escapes once joined: a lone backslash followed by `n`
  // is two characters and must not come back as a line feed.
  const std::vector<std::string> pieces = {
      "a", "n", "t", " ", "\\", "\"", "\n", "\t", "'", "\xC3\xA9", "\xE3\x80\x80", "\\n", "\\\\\""};
  // The fixed seed lets a failing text turn up again on the next run. A length of 0 tries the
  // empty text.
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), length(0, 12);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (std::size_t n = length(rng); n > 0; --n) text += pieces[pick(rng)];
    ASSERT_EQ(yaml_unquote_scalar(card_quote_string(text)), text) << text;
  }
  EXPECT_EQ(yaml_unquote_scalar(card_quote_string("a\r\nb")), "a\r\nb");  // carriage returns come back too
}

}  // namespace
}  // namespace tavrin::decisions
