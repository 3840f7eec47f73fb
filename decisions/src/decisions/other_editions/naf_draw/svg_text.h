// The one form in which every drawing writes numbers and text into its SVG. Drawings are
// built by string templates, so these two functions are all that stands between a value and
// the markup.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::decisions {

// A coordinate, length or angle: two decimals correctly rounded from the exact binary value
// (ties to even), then trailing zeros and a trailing point dropped, and "-0" written "0".
// 12.5 gives "12.5", 100 gives "100", -0.004 gives "0"; NaN and the infinities give "NaN",
// "inf" and "-inf".
std::string svg_num(double value);

// Text safe inside an element or a double-quoted attribute: & < > and " become entities
// (& first, so nothing is escaped twice); the apostrophe stays. C0 control characters other
// than tab, line feed and carriage return are dropped, since XML 1.0 forbids them and one of
// them would make the whole picture fail to load; for the same reason each ill-formed UTF-8
// sequence becomes U+FFFD. Everything else passes unchanged.
std::string xml_escape(std::string_view text);

}  // namespace tavrin::decisions
