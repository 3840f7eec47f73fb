/*
 * Pins the letter readers with tables of input and expected result, each row checked in a loop
 * that prints the input when it fails. The header tables set the body form against the
 * front-matter form, the name table runs the display name and the greeting over the same inputs,
 * and the paragraph table covers joins, hard breaks and block starts. One check also bounds the
 * time that entity decoding takes.
 */
#include "decisions/letters/letter_draft.h"

#include <gtest/gtest.h>

#include "decisions/testing/best_time.h"

namespace tavrin::decisions {
namespace {

using Value = std::optional<std::string>;

TEST(LetterDraftTest, HeaderValues) {
  struct Case {
    const char* line;
    const char* name;
    Value value;
  };
  // "Toronto: yes" shows that the colon is part of the match, so a longer word starting with the
  // name is another key.
  const Case header_cases[] = {
      {"- **To:** Ledger Partners", "To", "Ledger Partners"},
      {"* - **to:**  Ledger Partners ", "To", "Ledger Partners"},
      {"**To**: ", "To", std::nullopt},  // the first form that matches decides
      {"**To**: Ledger", "to", "Ledger"},
      {"To: Ledger", "TO", "Ledger"},
      {"Toronto: yes", "To", std::nullopt},
      {"**To:** ", "To", std::nullopt},
      {"Subject - x", "Subject", std::nullopt},
  };
  for (const Case& c : header_cases) EXPECT_EQ(letter_header_value(c.line, c.name), c.value) << c.line;

  // Only double quotes are dropped, so the single-quoted value keeps its own; an empty quoted pair
  // counts as blank and gives none.
  const Case front_matter_cases[] = {
      {"Subject: \"May papers: all in\"", "subject", "May papers: all in"},
      {"  subject:  plain ", "Subject", "plain"},
      {"subject:", "subject", std::nullopt},
      {"subject: \"\"", "subject", std::nullopt},
      {"subject: 'kept'", "subject", "'kept'"},
      {"subjects: x", "subject", std::nullopt},
  };
  for (const Case& c : front_matter_cases)
    EXPECT_EQ(letter_front_matter_value(c.line, c.name), c.value) << c.line;
}

TEST(LetterDraftTest, EntitiesAndNames) {
  // One level of escaping comes off per call: the ampersand produced by a replacement is not read
  // again together with the "amp;" after it.
  EXPECT_EQ(decode_html_entities("A &amp;amp; B"), "A &amp; B");
  EXPECT_EQ(decode_html_entities("5 &LT; 6"), "5 &LT; 6");
  EXPECT_EQ(decode_html_entities("&lt;b&gt; &quot;x&quot; it&#39;s &amp;lt;"), "<b> \"x\" it's &lt;");
  EXPECT_EQ(decode_html_entities("no entity"), "no entity");
  // A draft full of entities is decoded in one pass over each.
  std::string many;
  while (many.size() < (600 << 10)) many += "&lt;&amp;&quot;&#39;&gt;";
  // Declared outside the timed lambda so that the result can still be checked after the timing.
  std::string decoded;
  EXPECT_LT(testing::best_time([&] { decoded = decode_html_entities(many); }).count(), 50);
  // Each 24-byte group of five entities decodes to five characters, so ten characters cover the
  // first two groups.
  EXPECT_EQ(decoded.substr(0, 10), "<&\"'><&\"'>");

  struct Case {
    const char* name;
    Value display;
    const char* greeting;
  };
  const Case cases[] = {
      {"Ledger Partners \xE2\x80\x94 main office", "Ledger Partners", "Dear Ledger Partners,"},
      {"(accountant)", std::nullopt, "Hello,"},
      {"123 / 456", std::nullopt, "Hello,"},
      {"  ", std::nullopt, "Hello,"},
      {"\xC3\x85sa Berg, CPA", "\xC3\x85sa Berg", "Dear \xC3\x85sa Berg,"},
      {"\xE5\xB1\xB1\xE7\x94\xB0 | office", "\xE5\xB1\xB1\xE7\x94\xB0", "Dear \xE5\xB1\xB1\xE7\x94\xB0,"},
      {"\xC2\xA9 2026", std::nullopt, "Hello,"},
      {"Ledger & Co <books@ledger.example>", "Ledger & Co", "Dear Ledger & Co,"},
      {"<books@ledger.example>", std::nullopt, "Hello,"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(person_display_name(c.name), c.display) << c.name;
    EXPECT_EQ(letter_greeting(c.name), c.greeting) << c.name;
  }
}

TEST(LetterDraftTest, Paragraphs) {
  using Paragraphs = std::vector<std::string>;
  struct Case {
    const char* text;
    Paragraphs paragraphs;
  };
  // A block start closes the paragraph before it but not its own, so plain text after a heading or
  // quote line joins that line: "# Heading" and "text" give "# Heading text".
  const Case cases[] = {
      {"Hello\nthere", {"Hello there"}},
      {"Hello  \nthere", {"Hello\nthere"}},
      {"Hello\\\nthere", {"Hello\nthere"}},
      {"Hello\r\n\r\nthere\r\n", {"Hello", "there"}},
      {"Intro\n- one\n- two", {"Intro", "- one", "- two"}},
      {"Intro\n1. first", {"Intro", "1. first"}},
      {"Intro\n2025 was good", {"Intro 2025 was good"}},
      {"Intro\n12) item\n3.x", {"Intro", "12) item 3.x"}},
      {"# Heading\ntext\n> quote\nmore", {"# Heading text", "> quote more"}},
      {"a\n\\\nb", {"a", "b"}},
      {"a  \n \t \nb", {"a", "b"}},
      {"\t  indented  \t\n", {"indented"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(letter_paragraphs(c.text), c.paragraphs) << c.text;
}

}  // namespace
}  // namespace tavrin::decisions
