// Kebab slugs: the names of maps, studios and round cadences that end up in folder and session
// names. 1 to 64 ASCII bytes of a-z, 0-9 and "-", no "-" at either end and no "--".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::utils {

// True when `text`, exactly as written, is a kebab slug.
bool is_kebab_slug(std::string_view text);

// The trimmed text when it is a kebab slug; none otherwise.
std::optional<std::string> parse_kebab_slug(std::string_view text);

}  // namespace tavrin::utils
