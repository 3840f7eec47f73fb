// Trimming by the Unicode White_Space property (blanks, tabs, line breaks, no-break and
// ideographic spaces and the rest), on UTF-8 text. Bytes that are not valid UTF-8 are not
// white space.
#pragma once

#include <string_view>

namespace tavrin::text {

bool is_white_space(char32_t c);

// Views into `s`.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

}  // namespace tavrin::text
