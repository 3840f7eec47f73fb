/*
 * Pins the plain form of single lines and the way a whole text is cut and joined again.
 */
#include "decisions/problem_report/markdown_plain.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(MarkdownPlain, LineForms) {
  struct Case {
    const char* line;
    const char* plain;
  };
  // A heading needs no space after its marks, but a bullet does. A bullet loses its indent while
  // other indented text keeps it, and no-break spaces at the end are trimmed like blanks.
  const Case cases[] = {
      {"## Title  ", "Title"},
      {"##Word", "Word"},
      {"###", ""},
      {"  - item", "• item"},
      {"* item", "• item"},
      {"+ item", "• item"},
      {"-word", "-word"},
      {"1. first", "1. first"},
      {"- ", "-"},
      {"# - word", "• word"},
      {"**bold** and `code`", "bold and code"},
      {"  - a **bold** word", "• a bold word"},
      {"__under__", "under"},
      {"_**_", ""},
      {"    indented text  \t", "    indented text"},
      {"x\u00a0\u00a0", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(markdown_line_to_plain(c.line), c.plain) << c.line;
}

TEST(MarkdownPlain, LinesOfAText) {
  // Both line endings must give the same text. One final ending adds no line, but a second one
  // leaves an empty last line.
  EXPECT_EQ(markdown_to_plain_lines("# A\r\n- b\r\n\r\nc"), "A\n• b\n\nc");
  EXPECT_EQ(markdown_to_plain_lines("# A\n- b\n\nc"), "A\n• b\n\nc");
  EXPECT_EQ(markdown_to_plain_lines("one\n"), "one");
  EXPECT_EQ(markdown_to_plain_lines("one\n\n"), "one\n");
  EXPECT_EQ(markdown_to_plain_lines("\n"), "");
  EXPECT_EQ(markdown_to_plain_lines(""), "");
}

}  // namespace
}  // namespace tavrin::decisions
