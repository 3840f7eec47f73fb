// Unicode's canonical normal forms of UTF-8 text (ICU's): the composed form (NFC), in which a
// text spelt with combining marks ("e" and U+0301) and one spelt precomposed ("é") are one, and
// the decomposed form (NFD) that HFS+ stores names in. Ill-formed bytes become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::text {

std::string to_nfc(std::string_view s);
std::string to_nfd(std::string_view s);

}  // namespace tavrin::text
