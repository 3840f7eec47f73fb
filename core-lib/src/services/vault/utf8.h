// UTF-8 checks for texts that come from git (paths, program output).
#pragma once

#include <string>
#include <string_view>

namespace tavrin::services::vault {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tavrin::services::vault
