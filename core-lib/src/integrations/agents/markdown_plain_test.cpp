#include "integrations/agents/markdown_plain.h"

#include <gtest/gtest.h>

namespace tavrin::integrations::agents {
namespace {

TEST(MarkdownPlain, EachLineLosesTheMarksAPlainBoxWouldShowLiterally) {
  struct Case {
    std::string_view line, plain;
  };
  const Case cases[] = {
      {"## Title  ", "Title"},
      {"  ###\tDeep heading", "Deep heading"},
      {"##", ""},
      {"#hashtag", "hashtag"},
      {"  - a **bold** word", "\u2022 a bold word"},
      {"* item", "\u2022 item"},
      {"+ item", "\u2022 item"},
      {"# - heading made of a bullet", "\u2022 heading made of a bullet"},
      {"-item", "-item"},         // no blank after the mark: not a bullet
      {"- ", "-"},  // the trailing blank goes first, so no bullet is left
      {"**", ""},
      {"**note** with __under__ and `code`", "note with under and code"},
      {"***", "*"},  // "**" taken left to right, without overlap
      {"    indented text", "    indented text"},
      {"trailing\u00a0\u3000", "trailing"},  // Unicode blanks count as white space
      {"1. step", "1. step"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(markdown_line_to_plain(c.line), c.plain) << c.line;
}

}  // namespace
}  // namespace tavrin::integrations::agents
