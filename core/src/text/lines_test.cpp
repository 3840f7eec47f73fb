/*
 * Puts each text through both ways of cutting lines, so that one row shows where they part: at a
 * final line feed, a carriage return or an empty text.
 */
#include "text/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin::text {
namespace {

using Lines = std::vector<std::string_view>;

TEST(Lines, TheTwoReadings) {
  struct Case {
    std::string_view text;
    Lines pieces, file;
  };
  const Case cases[] = {
      {"", {""}, {}},
      {"a", {"a"}, {"a"}},
      {"a\n", {"a", ""}, {"a"}},
      {"a\nb", {"a", "b"}, {"a", "b"}},
      {"a\r\nb\r\n", {"a\r", "b\r", ""}, {"a", "b"}},
      {"\n\n", {"", "", ""}, {"", ""}},
      {"a\r", {"a\r"}, {"a"}},
      {"a\r\r\n", {"a\r\r", ""}, {"a\r"}},
  };
  for (const Case& c : cases) {
    // Names the text in a failure of either check below.
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(split_at_line_feeds(c.text), c.pieces);
    EXPECT_EQ(text_file_lines(c.text), c.file);
  }
}

}  // namespace
}  // namespace tavrin::text
