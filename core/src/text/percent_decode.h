// Percent-decoding of URL pieces: path segments, form-encoded query pairs, and the file links
// and image sources that drafts name.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::text {

// Decodes %XX escapes byte by byte (either case of hexadecimal digit); a '%' not followed by
// two hexadecimal digits stays as it is. With `plus_as_space` a '+' becomes a blank (form
// encoding). The result holds raw bytes, which need not be UTF-8.
std::string percent_decode_bytes(std::string_view text, bool plus_as_space);

// percent_decode_bytes without form encoding ("+" stays), read as UTF-8: every ill-formed
// sequence becomes U+FFFD.
std::string percent_decode(std::string_view text);

}  // namespace tavrin::text
