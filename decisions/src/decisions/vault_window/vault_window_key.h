// Stable keys for locations: the key of a vault folder by which the desktop recognises a vault it
// already shows (window records, cache file names), and the host of a web link.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::decisions {

// One key for every way of writing the same folder: case, "/" or "\", a trailing separator,
// "." and ".." steps and surrounding white space do not change it. Only ASCII lower-case letters,
// digits and "_" appear in it. Bytes that are not UTF-8 read as U+FFFD. A blank path gives "".
std::string vault_window_key(std::string_view path);

// The host of an "https://" address (user information and port dropped, case kept); none for
// any other scheme or an empty host.
std::optional<std::string> https_link_host(std::string_view address);

}  // namespace tavrin::decisions
