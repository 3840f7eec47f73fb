// Replacing occurrences of one text by another, left to right, never inside what was just put
// in.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::text {

// `from` must not be empty.
void replace_all(std::string& s, std::string_view from, std::string_view to);

// The first occurrence only; nothing when there is none. `from` must not be empty.
void replace_first(std::string& s, std::string_view from, std::string_view to);

}  // namespace tavrin::text
