// The radar's line and text elements, appended to the drawing's SVG text in a fixed
// attribute order. Numbers go through svg_num; only the drawn text is escaped, since stroke,
// fill, font family and extra attributes are the drawing's own markup.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::decisions {

// A text to draw. `char_width` is one character's width as a share of the font size, used
// to estimate how wide the text is.
struct RadarLabel {
  std::string text;
  double font_size = 0;
  double char_width = 0;
};

// `below` hangs the text under its point and `above` stands it on the point, both centred.
enum class TextAnchor : std::uint8_t { middle = 0, start = 1, end = 2, below = 3, above = 4 };

// "middle", "start" or "end".
std::string_view text_anchor_word(TextAnchor anchor);
// The share of the text's width left of the anchor point: 0.5, 0 or 1.
double text_anchor_horizontal_factor(TextAnchor anchor);
// The share of the text's height above the point: 0 for below, 1 for above, else 0.5.
double text_anchor_vertical_factor(TextAnchor anchor);

// Appends <line .../>. `extra` is inserted as it comes and begins with a space when not empty.
void radar_line(std::string& out, double x1, double y1, double x2, double y2, std::string_view stroke,
                double stroke_width, std::string_view extra);

// Appends <text ...>escaped text</text>, centred on y (dominant-baseline central).
void radar_text(std::string& out, const RadarLabel& text, double x, double y, TextAnchor anchor,
                std::string_view font_family, std::string_view fill, std::string_view extra);

}  // namespace tavrin::decisions
