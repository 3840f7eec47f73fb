// UTF-8 validity and repair of byte strings that come from outside (files, URLs).
#pragma once

#include <string>
#include <string_view>

namespace tavrin::text {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);
// The byte offset of the first ill-formed sequence; npos when `bytes` is well-formed.
size_t first_invalid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD, one per maximal invalid subpart
// (the WHATWG decoder's rule).
std::string utf8_lossy(std::string_view bytes);

}  // namespace tavrin::text
