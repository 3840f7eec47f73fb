// Percent-decoding of URL pieces (path segments, form-encoded query pairs).
#pragma once

#include <string>
#include <string_view>

namespace tavrin::daemon::server {

// Decodes %XX escapes; a '%' not followed by two hexadecimal digits stays as it is. With
// `plus_as_space` a '+' becomes a blank (form encoding). The result holds raw bytes, which
// need not be UTF-8.
std::string percent_decode_bytes(std::string_view text, bool plus_as_space);

}  // namespace tavrin::daemon::server
