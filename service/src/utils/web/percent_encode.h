// Percent-encoding for URLs the service builds from outside text, so a value can never add a
// path segment, a query parameter or a fragment.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::utils {

// For one URL path segment or query value: A-Z, a-z, 0-9 and "-", ".", "_", "~" kept, every
// other UTF-8 byte as "%" and two upper-case hexadecimal digits.
std::string percent_encode(std::string_view text);

// The same, keeping "/" so a relative path keeps its segments.
std::string percent_encode_path(std::string_view path);

// The same, also keeping ":", for a local file's path in a file URL (a drive letter stays "C:").
std::string percent_encode_file_path(std::string_view path);

}  // namespace tavrin::utils
