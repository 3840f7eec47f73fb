// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks), the form in which images
// travel to the vision-model servers.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::integrations {

// Never fails; empty input gives empty text.
std::string base64_encode(std::string_view bytes);

}  // namespace tavrin::integrations
