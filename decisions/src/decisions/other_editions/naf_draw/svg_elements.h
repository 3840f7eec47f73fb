// The element writers of the relationship map and the life view: one element each, no white
// space around it. Numbers go through svg_num, drawn text through xml_escape; style texts are
// the drawing's own markup (fixed parts and role_css results) and go in as given.
#pragma once

#include <string>
#include <string_view>

#include "decisions/other_editions/naf_draw/palette.h"
#include "decisions/other_editions/naf_draw/radar/svg_elements.h"

namespace tavrin::decisions {

// A text centred on y; `extra` is empty or style declarations beginning with ";".
void svg_text(std::string& out, double x, double y, TextAnchor anchor, std::string_view font_family,
              double font_size, Role colour, std::string_view extra, std::string_view text);
void svg_line(std::string& out, double x1, double y1, double x2, double y2, std::string_view style);
void svg_rect(std::string& out, double x, double y, double width, double height, std::string_view style);
std::string svg_circle(double cx, double cy, double r, std::string_view style);

}  // namespace tavrin::decisions
