/*
 * Writes single SVG elements whose look sits in a style attribute, by joining fixed markup with
 * formatted numbers and the caller's style text. The text, line and rectangle writers append to
 * the caller's string, while the circle comes back as a string of its own. text_anchor_word is
 * shared with the radar, but y is written unshifted here.
 */
#include "decisions/other_editions/naf_draw/svg_elements.h"

#include "decisions/other_editions/naf_draw/svg_text.h"

namespace tavrin::decisions {

// `extra` lands inside the style attribute, right after the fill, so it has to be declarations; in
// radar_text the parameter of that name holds whole attributes. `below` and `above` give the same
// output as `middle`.
void svg_text(std::string& out, double x, double y, TextAnchor anchor, std::string_view font_family,
              double font_size, Role colour, std::string_view extra, std::string_view text) {
  out += "<text x=\"";
  out += svg_num(x);
  out += "\" y=\"";
  out += svg_num(y);
  out += "\" text-anchor=\"";
  out += text_anchor_word(anchor);
  out += "\" dominant-baseline=\"central\" style=\"font-family:";
  out += font_family;
  out += ";font-size:";
  out += svg_num(font_size);
  out += "px;fill:";
  out += role_css(colour);
  out += extra;
  out += "\">";
  out += xml_escape(text);
  out += "</text>";
}

void svg_line(std::string& out, double x1, double y1, double x2, double y2, std::string_view style) {
  out += "<line x1=\"" + svg_num(x1) + "\" y1=\"" + svg_num(y1) + "\" x2=\"" + svg_num(x2) + "\" y2=\"" +
         svg_num(y2) + "\" style=\"";
  out += style;
  out += "\"/>";
}

void svg_rect(std::string& out, double x, double y, double width, double height, std::string_view style) {
  out += "<rect x=\"" + svg_num(x) + "\" y=\"" + svg_num(y) + "\" width=\"" + svg_num(width) +
         "\" height=\"" + svg_num(height) + "\" style=\"";
  out += style;
  out += "\"/>";
}

std::string svg_circle(double cx, double cy, double r, std::string_view style) {
  std::string out =
      "<circle cx=\"" + svg_num(cx) + "\" cy=\"" + svg_num(cy) + "\" r=\"" + svg_num(r) + "\" style=\"";
  out += style;
  out += "\"/>";
  return out;
}

}  // namespace tavrin::decisions
