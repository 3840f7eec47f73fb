/*
 * Reads this process's environment and builds the string and pointer lists that exec takes for a
 * child, leaving the process's own variables unchanged.
 */
#include "platform/environment.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <string_view>

extern char** environ;

namespace tavrin::platform {

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  // The copy made below outlives a later setenv, which may invalidate getenv's pointer.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> vars;
  // Maps a name to its place in `vars`. With A=1, B=2 and overrides B=3, C=4, C=5 the result is
  // A=1, B=3, C=5, since an added name is indexed too.
  std::map<std::string, std::size_t, std::less<>> index;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    std::string name(entry.substr(0, eq));
    index[name] = vars.size();
    vars.emplace_back(entry);
  }
  for (const auto& [name, value] : overrides) {
    std::string entry = name + "=" + value;
    if (auto it = index.find(name); it != index.end()) {
      vars[it->second] = std::move(entry);
    } else {
      index[name] = vars.size();
      vars.push_back(std::move(entry));
    }
  }
  return vars;
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace tavrin::platform
