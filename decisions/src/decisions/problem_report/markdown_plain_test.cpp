#include "decisions/problem_report/markdown_plain.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(MarkdownPlain, LineForms) {
  struct Case {
    const char* line;
    const char* plain;
  };
  const Case cases[] = {
      {"## Title", "Title"},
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
      {"_**_", ""},
      {"    indented text  \t", "    indented text"},
      {"x\u00a0\u00a0", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(markdown_line_to_plain(c.line), c.plain) << c.line;
}

TEST(MarkdownPlain, LinesOfAText) {
  using V = std::vector<std::string>;
  EXPECT_EQ(markdown_to_plain_lines("# A\r\n- b\r\n\r\nc"), (V{"A", "• b", "", "c"}));
  EXPECT_EQ(markdown_to_plain_lines("# A\n- b\n\nc"), (V{"A", "• b", "", "c"}));
  EXPECT_EQ(markdown_to_plain_lines("one\n"), (V{"one"}));
  EXPECT_EQ(markdown_to_plain_lines("one\n\n"), (V{"one", ""}));
  EXPECT_TRUE(markdown_to_plain_lines("").empty());
}

}  // namespace
}  // namespace tavrin::decisions
