// Checking and repairing UTF-8: names from the file system are bytes and may not be text.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::text {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tavrin::text
