/*
 * Compares the output of the four element writers with complete strings, so element order,
 * attribute order and the absence of white space between elements are all fixed.
 */
#include "decisions/other_editions/naf_draw/svg_elements.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(MapSvgElements, WriteTheTemplatesBackToBack) {
  std::string out;
  svg_text(out, 250, 28.5, TextAnchor::start, "var(--map-mono)", 9, Role::inkMuted, "", "A&B");
  EXPECT_EQ(out,
            "<text x=\"250\" y=\"28.5\" text-anchor=\"start\" dominant-baseline=\"central\" "
            "style=\"font-family:var(--map-mono);font-size:9px;fill:var(--map-ink-muted)\">A&amp;B</text>");

  out.clear();
  // -0.004 rounds to "-0" and is written "0"; 1.005 is stored just below its decimal value and
  // comes out as "1". The extra declaration starts with ";" because it follows the fill directly.
  svg_text(out, -0.004, 1.005, TextAnchor::middle, "var(--map-serif, var(--map-sans))", 10.5, Role::act,
           ";font-weight:600", "<\"x\">");
  svg_line(out, 0, 1.5, -2.25, 3, "stroke:var(--map-rule);stroke-width:1");
  svg_rect(out, 0, 106, 1000, 24, "fill:transparent");
  // svg_circle returns its element, so the caller appends it. 1.999 rounds to 2.00 and is trimmed
  // to "2".
  out += svg_circle(1.999, -4, 3.333, "fill:var(--map-ink)");
  EXPECT_EQ(
      out,
      "<text x=\"0\" y=\"1\" text-anchor=\"middle\" dominant-baseline=\"central\" "
      "style=\"font-family:var(--map-serif, var(--map-sans));font-size:10.5px;fill:var(--map-act);"
      "font-weight:600\">&lt;&quot;x&quot;&gt;</text>"
      "<line x1=\"0\" y1=\"1.5\" x2=\"-2.25\" y2=\"3\" style=\"stroke:var(--map-rule);stroke-width:1\"/>"
      "<rect x=\"0\" y=\"106\" width=\"1000\" height=\"24\" style=\"fill:transparent\"/>"
      "<circle cx=\"2\" cy=\"-4\" r=\"3.33\" style=\"fill:var(--map-ink)\"/>");
}

}  // namespace
}  // namespace tavrin::decisions
