/*
 * Flattens a vault root's text into one folder name by trimming trailing separators and replacing
 * the others with underscores.
 */
#include "client/vault_cache_key.h"

namespace tavrin::client {

std::string vault_cache_key(std::string_view text, bool windows) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  std::string key(text);
  for (auto& c : key)
    if (c == '/') c = '_';
  if (!windows) return key;
  while (!key.empty() && key.back() == '\\') key.pop_back();
  // With `windows`, `C:\Users\me\` ends up as `C__Users_me`.
  for (auto& c : key)
    if (c == '\\' || c == ':') c = '_';
  return key;
}

}  // namespace tavrin::client
