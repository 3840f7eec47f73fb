/*
 * Checks where the body starts, how its lines are numbered in the file, and which lines a section
 * yields.
 */
#include "decisions/other_editions/naf_records/record_body.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

using Lines = std::vector<std::pair<std::size_t, std::string_view>>;

TEST(BodyAfterFrontmatter, FollowsTheClosingFenceAndNumbersFileLines) {
  const std::string_view three = "---\nrecord: party\n---\nfirst\nsecond";
  const std::string_view body = body_after_frontmatter(three);
  EXPECT_EQ(body, "first\nsecond");
  EXPECT_EQ(body_file_line(three, body, 0), 4u);
  EXPECT_EQ(body_file_line(three, body, 1), 5u);

  // No opening fence, no closing fence, and a space before the opening fence: each leaves the
  // whole text as the body, so numbering starts at 1.
  for (std::string_view text : {"no frontmatter\nat all", "---\nnever: closed\n", " ---\nx: 1\n---\n"}) {
    EXPECT_EQ(body_after_frontmatter(text), text) << text;
    EXPECT_EQ(body_file_line(text, body_after_frontmatter(text), 0), 1u) << text;
  }
  const std::string_view crlf = "---\r\nrecord: map\r\n---\r\n\r\n## Log\r\n";
  const std::string_view crlf_body = body_after_frontmatter(crlf);
  EXPECT_EQ(crlf_body, "\r\n## Log\r\n");
  // Carriage returns don't count: three line feeds precede the body, and index 1, the heading
  // after the blank line, gives 1 + 1 + 3 = 5.
  EXPECT_EQ(body_file_line(crlf, crlf_body, 1), 5u);
}

TEST(SectionLines, ReturnsTheLinesOfEverySectionWithTheHeading) {
  const std::string_view body =
      "intro\n"
      "##   log  \n"  // 1: opens, ASCII case ignored
      "- a\r\n"       // 2
      "\n"            // 3: blank lines come too
      "# Title\n"     // 4: not a heading line
      "### Note\n"    // 5
      "##Log\n"       // 6: no space, not a heading
      "## Notes\n"    // 7: closes
      "- hidden\n"    // 8
      " ## LOG\n"     // 9: opens again
      "- b\r";        // 10: a carriage return that ends the text stays
  // Indexes count every body line, so they jump from 6 to 10 over the closed stretch and the
  // heading line that opens the section again.
  const Lines want{{2, "- a"}, {3, ""}, {4, "# Title"}, {5, "### Note"}, {6, "##Log"}, {10, "- b\r"}};
  EXPECT_EQ(section_lines(body, "Log"), want);
  EXPECT_EQ(section_lines(body, "Notes"), (Lines{{8, "- hidden"}}));
  EXPECT_TRUE(section_lines(body, "Lede").empty());
  EXPECT_TRUE(section_lines("", "Log").empty());
}

}  // namespace
}  // namespace tavrin::decisions
