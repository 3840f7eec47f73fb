// A text's lines, the two ways its readers take them: cut at every line feed (the pieces join
// back into the text), or as a reader of a text file sees them (no line after the last line
// feed, a carriage return ending a line dropped). Views into the text.
#pragma once

#include <string_view>
#include <vector>

namespace tavrin::text {

// Cut at each line feed; what follows the last one is a piece too: "a\nb" and "a\n" give
// {"a", "b"} and {"a", ""}, "" gives {""}. Carriage returns stay.
std::vector<std::string_view> split_at_line_feeds(std::string_view text);

// The lines of a text file: cut at each line feed, a carriage return ending a line dropped, no
// line after a final line feed: "a\r\nb\n" gives {"a", "b"}, "" gives {}.
std::vector<std::string_view> text_file_lines(std::string_view text);

}  // namespace tavrin::text
