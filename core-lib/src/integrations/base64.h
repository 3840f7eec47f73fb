// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks), the form in which images
// travel to the vision-model servers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::integrations {

// Never fails; empty input gives empty text.
std::string base64_encode(std::string_view bytes);

// The bytes of standard Base64 text with its "=" padding; none when the text is anything else
// (another alphabet, a missing or misplaced "=", a length that is no multiple of 4, white space).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace tavrin::integrations
