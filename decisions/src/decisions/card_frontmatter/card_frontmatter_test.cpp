#include "decisions/card_frontmatter/card_frontmatter.h"

#include <gtest/gtest.h>

#include "decisions/card_frontmatter/field_values.h"

namespace tavrin::decisions {
namespace {

using Split = std::optional<std::pair<std::string, std::string>>;

Split split(std::string_view text) {
  auto s = card_split_frontmatter(text);
  if (!s) return std::nullopt;
  return std::pair{s->frontmatter, s->body};
}

TEST(CardSplitFrontmatter, FencesAndBody) {
  struct Case {
    std::string_view text;
    Split want;
  };
  const Case cases[] = {
      {"---\ntitle: A\n---\nBody", {{"title: A\n", "Body"}}},
      {"---\ntitle: A\n---", {{"title: A\n", ""}}},
      {"---\n---\nBody", {{"", "Body"}}},
      {"---\na: 1\n--- \nBody", {{"a: 1\n", "Body"}}},   // trailing space on the fence
      {"---\na: 1\n---\r\nBody", {{"a: 1\n", "Body"}}},  // CR on the fence
      {"---\r\na: 1\r\n---\r\nB\r\n", {{"\r\na: 1\r\n", "B\r\n"}}},
      {"--- x\na: 1\n---\n", {{" x\na: 1\n", ""}}},
      {"---\na: 1\n---\n\nBody\n---\nmore", {{"a: 1\n", "\nBody\n---\nmore"}}},
      {"---\na: 1\n  ---\nb: 2\n", std::nullopt},  // an indented fence is not one
      {"\xEF\xBB\xBF---\na: 1\n---\n", std::nullopt},
      {"\n---\na: 1\n---\n", std::nullopt},
      {" ---\na: 1\n---\n", std::nullopt},
      {"---", std::nullopt},
      {"---\n", std::nullopt},
      {"--", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.text), c.want) << c.text;
}

TEST(FrontmatterLineKey, KeyLinesAndShapes) {
  struct Case {
    std::string_view line;
    std::optional<std::string_view> key;
    ValueShape shape = ValueShape::SingleLine;
  };
  const Case cases[] = {
      {"status: open", "status"},
      {"due_2:x", "due_2"},
      {"a: b: c", "a"},
      {"Åsa-1: x", "Åsa-1"},
      {"東京: x", "東京"},
      {"key:", "key"},
      {"key : value", std::nullopt},
      {"# note", std::nullopt},
      {"- item", std::nullopt},
      {"  nested: 1", std::nullopt},
      {"\xC2\xA0k: 1", std::nullopt},  // no-break space first
      {": x", std::nullopt},
      {"no colon", std::nullopt},
      {"", std::nullopt},
      {"k.x: 1", std::nullopt},
      {"\xFFk: 1", std::nullopt},
      {"q: \"open", "q", ValueShape::OpenQuote},
      {"q: \"ends \\\" here", "q", ValueShape::OpenQuote},
      {"q: \"done\"", "q", ValueShape::SingleLine},
      {"q: \"a\\\\\"", "q", ValueShape::SingleLine},  // an escaped backslash, then the end
      {"q: 'it''s", "q", ValueShape::SingleLine},
      {"note: |", "note", ValueShape::Block},
      {"note: >-", "note", ValueShape::Block},
      {"note:   ", "note", ValueShape::SingleLine},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frontmatter_line_key(c.line), c.key) << c.line;
    if (c.key) {
      EXPECT_EQ(frontmatter_value_shape(c.line), c.shape) << c.line;
    }
  }
}

TEST(CardFrontmatterValue, ReadsOneKey) {
  struct Case {
    std::string_view text;
    std::string_view key;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"---\nstatus: open\nstatus: done\n---\n", "status", "open"},
      {"---\nStatus: open\n---\n", "status", std::nullopt},  // case matters
      {"---\nnote: |\n  status: done\n  more\n---\n", "status", std::nullopt},
      {"---\nnote: |\n  status: done\n  more\n---\n", "note", "|"},
      {"---\nnote: |\n  a\n\n  b\nstatus: x\n---\n", "status", "x"},
      {"---\nq: \"first line\nstatus: inside\"\nstatus: open\n---\n", "status", "open"},
      {"---\nq: \"never closed\nstatus: inside\n---\n", "status", std::nullopt},
      {"---\nq: \"never closed\nstatus: inside\n---\n", "q", "\"never closed"},
      {"---\nname: 'O''Brien'\n---\n", "name", "O''Brien"},
      {"---\nname: \"a \\\"b\\\" c\\\\d\"\n---\n", "name", "a \"b\" c\\d"},
      {"---\nname: \"line\\nnext\"\n---\n", "name", "line\\nnext"},
      {"---\nname: \"\n---\n", "name", "\""},
      {"---\na: b: c\n---\n", "a", "b: c"},
      {"---\r\nname:  x  \r\n---\r\n", "name", "x"},
      {"---\nkey:\n---\n", "key", std::nullopt},
      {"---\nkey: \"\"\n---\n", "key", std::nullopt},
      {"---\nkey: ''\n---\n", "key", std::nullopt},
      {"---\ntitle: x\n---\nkey: body\n", "key", std::nullopt},
      {"\xEF\xBB\xBF---\nkey: x\n---\n", "key", std::nullopt},
      {"no frontmatter", "key", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(card_frontmatter_value(c.text, c.key), c.want) << c.text;
    // Read once for several keys, each key reads the same.
    const CardFrontmatterValues values(c.text);
    EXPECT_EQ(values.value(c.key), c.want) << c.text;
    EXPECT_EQ(values.value("absent"), std::nullopt) << c.text;
    EXPECT_EQ(values.value(c.key), c.want) << c.text;
  }
}

TEST(FrontmatterText, BlankReadsAsMissing) {
  EXPECT_EQ(frontmatter_text("---\nk: \"  \"\n---\n", "k"), std::nullopt);
  EXPECT_EQ(frontmatter_text("---\nk: \" word \"\n---\n", "k"), "word");
  EXPECT_EQ(frontmatter_text("---\nk: 'a'\n---\n", "missing"), std::nullopt);
  EXPECT_EQ(frontmatter_text("plain", "k"), std::nullopt);
}

TEST(CardSetFrontmatterFields, RewritesKeys) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::vector<FieldUpdate> fields;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"empty frontmatter", "---\n---\nBody", {{"status", "open"}}, "---\nstatus: open\n---\nBody"},
      {"CR LF card", "---\r\na: 1\r\n---\r\nBody", {{"b", "2"}}, "---\na: 1\nb: 2\n---\nBody"},
      {"present key keeps its place",
       "---\na: 1\nstatus: open\nz: 2\n---\nB",
       {{"status", "done"}},
       "---\na: 1\nstatus: done\nz: 2\n---\nB"},
      {"missing key appended",
       "---\na: 1\n---\nB",
       {{"b", "2"}, {"c", "\"x\""}},
       "---\na: 1\nb: 2\nc: \"x\"\n---\nB"},
      {"only the first of two",
       "---\nstatus: a\nstatus: b\n---\n",
       {{"status", "c"}},
       "---\nstatus: c\nstatus: b\n---\n"},
      {"blank lines before the body go",
       "---\na: 1\n---\n\n\nBody\n\r\n",
       {{"a", "2"}},
       "---\na: 2\n---\nBody\n\r\n"},
      {"no updates still rewrites fences", "---\r\na: 1\r\n--- \r\nB", {}, "---\na: 1\n---\nB"},
      {"a block replaced whole",
       "---\nnote: |\n  old one\n\n  old two\nstatus: open\n---\nB",
       {{"note", "\"new\""}},
       "---\nnote: \"new\"\nstatus: open\n---\nB"},
      {"an open quote replaced whole",
       "---\nq: \"first\nstill q\"\nstatus: open\n---\nB",
       {{"q", "\"one line\""}, {"status", "done"}},
       "---\nq: \"one line\"\nstatus: done\n---\nB"},
      {"a missing key set twice", "---\na: 1\n---\nB", {{"b", "1"}, {"b", "2"}}, "---\na: 1\nb: 2\n---\nB"},
      {"a present key set twice",
       "---\nb: 0\na: 1\n---\nB",
       {{"b", "1"}, {"b", "2"}},
       "---\nb: 2\na: 1\n---\nB"},
      {"indented look-alike is not the key",
       "---\nnote: |\n  status: x\n---\nB",
       {{"status", "open"}},
       "---\nnote: |\n  status: x\nstatus: open\n---\nB"},
      {"no frontmatter", "Body only", {{"a", "1"}}, std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF---\na: 1\n---\n", {{"a", "2"}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(card_set_frontmatter_fields(c.text, c.fields), c.want) << c.name;
}

TEST(CardSetFrontmatterFields, QuotedLineFeedStaysOneLine) {
  auto card = card_set_frontmatter_fields("---\n---\n", {{"a", yaml_quote_string("x\ny")}});
  ASSERT_TRUE(card);
  EXPECT_EQ(*card, "---\na: \"x\\ny\"\n---\n");
  EXPECT_EQ(card_frontmatter_value(*card, "a"), "x\\ny");
}

}  // namespace
}  // namespace tavrin::decisions
