// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks), the form in which images
// travel to the vision-model servers, to MCP clients and to the desktop's pages; and the URL-safe form
// without padding that sign-in tokens carry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::utils {

// Never fails; empty input gives empty text.
std::string base64_encode(std::string_view bytes);

// Base64url without padding ("A-Z", "a-z", "0-9", "-", "_"). None for any other character, a
// length that leaves a single character over, or non-zero bits left over at the end.
std::optional<std::string> base64url_decode(std::string_view text);

// The bytes of standard Base64 text with its "=" padding; none when the text is anything else
// (another alphabet, a missing or misplaced "=", a length that is no multiple of 4, white space).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace tavrin::utils
