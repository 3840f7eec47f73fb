// The name of a vault's cache folder, shared by the service and the desktop application so
// both find the same folder under <local data>/<app>/Cache/vaults.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::client {

// Name of a per-vault cache folder for a vault root's text. Trailing "/" removed, then every
// "/" becomes "_"; with `windows`, trailing "\" removed, then "\" and ":" become "_" as well.
std::string vault_cache_key(std::string_view path_text, bool windows);

}  // namespace tavrin::client
