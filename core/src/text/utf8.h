// UTF-8 validity and repair of byte strings that come from outside (files, URLs).
#pragma once

#include <optional>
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

// `bytes` in the character set `charset` as UTF-8, a bad or cut sequence as U+FFFD; none when
// iconv does not know the charset, or its name holds a character no charset's name has.
std::optional<std::string> utf8_from_charset(std::string_view bytes, const std::string& charset);

}  // namespace tavrin::text
