/*
 * Maps a TextAnchor to an SVG word and to two placement shares, and appends line and text elements
 * to a string the caller owns. radar_text joins the two halves: the word settles the horizontal
 * side in the markup, while the vertical share becomes a shift of y worked out here. Both writers
 * only append, so the order of calls is the order in which SVG paints the elements.
 */
#include "decisions/other_editions/naf_draw/radar/svg_elements.h"

#include <iterator>

#include <fmt/format.h>

#include "decisions/other_editions/naf_draw/svg_text.h"

namespace tavrin::decisions {

std::string_view text_anchor_word(TextAnchor anchor) {
  switch (anchor) {
    case TextAnchor::start:
      return "start";
    case TextAnchor::end:
      return "end";
    case TextAnchor::middle:
    case TextAnchor::below:
    case TextAnchor::above:
      break;
  }
  // `below` and `above` differ from `middle` in height alone, so the three share one word.
  return "middle";
}

double text_anchor_horizontal_factor(TextAnchor anchor) {
  switch (anchor) {
    case TextAnchor::start:
      return 0.0;
    case TextAnchor::end:
      return 1.0;
    case TextAnchor::middle:
    case TextAnchor::below:
    case TextAnchor::above:
      break;
  }
  return 0.5;
}

double text_anchor_vertical_factor(TextAnchor anchor) {
  switch (anchor) {
    case TextAnchor::below:
      return 0.0;
    case TextAnchor::above:
      return 1.0;
    default:
      return 0.5;
  }
}

void radar_line(std::string& out, double x1, double y1, double x2, double y2, std::string_view stroke,
                double stroke_width, std::string_view extra) {
  fmt::format_to(std::back_inserter(out),
                 R"(<line x1="{}" y1="{}" x2="{}" y2="{}" stroke="{}" stroke-width="{}"{}/>)", svg_num(x1),
                 svg_num(y1), svg_num(x2), svg_num(y2), stroke, svg_num(stroke_width), extra);
}

void radar_text(std::string& out, const RadarLabel& text, double x, double y, TextAnchor anchor,
                std::string_view font_family, std::string_view fill, std::string_view extra) {
  // A line counts as 1.25 font sizes high and the element's y is its centre. With size 8 and y 10,
  // below gives 10 + 0.5 * 1.25 * 8 = 15 and above gives 5; the other anchors have share 0.5 and
  // leave y as it is.
  const double shifted = y + (0.5 - text_anchor_vertical_factor(anchor)) * 1.25 * text.font_size;
  fmt::format_to(
      std::back_inserter(out),
      R"(<text x="{}" y="{}" text-anchor="{}" dominant-baseline="central" font-family="{}" font-size="{}" fill="{}"{}>{}</text>)",
      svg_num(x), svg_num(shifted), text_anchor_word(anchor), font_family, svg_num(text.font_size), fill,
      extra, xml_escape(text.text));
}

}  // namespace tavrin::decisions
