/*
 * Pins the exact markup of radar_line and radar_text and the word and shares of each TextAnchor.
 * The writers are compared as whole strings, so a changed attribute order or number format fails
 * here, while the shift for below and above is checked on the y attribute alone.
 */
#include "decisions/other_editions/naf_draw/radar/svg_elements.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;

namespace tavrin::decisions {
namespace {

TEST(SvgLine, AttributesInOrderWithNumbersTrimmed) {
  std::string out = "<g>";
  radar_line(out, 0, -88.004, 12.5, 40, "#ccc", 0.75, "");
  // The second call writes into the same string, which shows that the writer appends, and that
  // `extra` brings its own leading space.
  radar_line(out, 1, 2, 3, 4, "red", 1, R"( stroke-dasharray="2 2")");
  EXPECT_EQ(out,
            R"(<g><line x1="0" y1="-88" x2="12.5" y2="40" stroke="#ccc" stroke-width="0.75"/>)"
            R"(<line x1="1" y1="2" x2="3" y2="4" stroke="red" stroke-width="1" stroke-dasharray="2 2"/>)");
}

TEST(SvgText, EscapesTheTextButNotTheAttributesItIsGiven) {
  std::string out;
  // 10.125 is exactly halfway in binary and rounds to the even 10.12. The "<" in the fill stays as
  // given, while the one in the drawn text becomes an entity.
  radar_text(out, {"a<b", 11, 0.6}, 10.125, -3, TextAnchor::end, "Inter, sans-serif", R"x(url(#g<1))x",
             R"( class="count")");
  EXPECT_EQ(
      out,
      R"x(<text x="10.12" y="-3" text-anchor="end" dominant-baseline="central" )x"
      R"x(font-family="Inter, sans-serif" font-size="11" fill="url(#g<1)" class="count">a&lt;b</text>)x");
}

TEST(TextAnchor, WordsAndFactors) {
  const struct {
    TextAnchor anchor;
    const char* word;
    double horizontal;
    double vertical;
  } cases[] = {{TextAnchor::middle, "middle", 0.5, 0.5},
               {TextAnchor::start, "start", 0, 0.5},
               {TextAnchor::end, "end", 1, 0.5},
               {TextAnchor::below, "middle", 0.5, 0},
               {TextAnchor::above, "middle", 0.5, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(text_anchor_word(c.anchor), c.word);
    EXPECT_EQ(text_anchor_horizontal_factor(c.anchor), c.horizontal);
    EXPECT_EQ(text_anchor_vertical_factor(c.anchor), c.vertical);
  }
}

// A text hung below its point sits half its line lower; one standing above, half higher.
TEST(SvgText, BelowAndAboveShiftTheCentreLine) {
  const RadarLabel text{"Ann", 8, 0.55};
  std::string below;
  std::string above;
  // The shift is 0.5 * 1.25 * 8 = 5, so y 10 becomes 15 below and 5 above.
  radar_text(below, text, 0, 10, TextAnchor::below, "f", "c", "");
  radar_text(above, text, 0, 10, TextAnchor::above, "f", "c", "");
  EXPECT_THAT(below, HasSubstr(R"(y="15" text-anchor="middle")")) << below;
  EXPECT_THAT(above, HasSubstr(R"(y="5" text-anchor="middle")")) << above;
}

}  // namespace
}  // namespace tavrin::decisions
