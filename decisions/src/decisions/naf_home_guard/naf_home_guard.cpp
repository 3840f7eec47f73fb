#include "decisions/naf_home_guard/naf_home_guard.h"

#include <algorithm>

namespace tavrin::decisions {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool one_of(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

void add_once(std::vector<std::string>& list, std::string value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

// "~/rest" becomes home + "/rest"; other texts are returned unchanged.
std::string expand_home(std::string_view text, std::string_view home) {
  if (!text.starts_with("~/")) return std::string(text);
  std::string out(home);
  out.append(text.substr(1));
  return out;
}

// The rest of `path` after `base` + "/", when it begins so. A base of "/" gives "//", which
// no trimmed path begins with.
std::optional<std::string_view> below(std::string_view path, std::string_view base) {
  if (path.size() <= base.size() || !path.starts_with(base) || path[base.size()] != '/') return std::nullopt;
  return path.substr(base.size() + 1);
}

bool touches(std::string_view command, std::string_view cwd, std::string_view home, std::string_view p) {
  if (command_mentions_path(command, p)) return true;
  if (auto rest = below(p, home)) {
    for (std::string_view form : {"~/", "$HOME/", "${HOME}/"})
      if (command_mentions_path(command, std::string(form) + std::string(*rest))) return true;
  }
  if (auto rest = below(p, cwd)) {
    if (command_mentions_path(command, *rest) || command_mentions_path(command, "./" + std::string(*rest)))
      return true;
  }
  return cwd == p || below(cwd, p).has_value();
}

}  // namespace

std::string trim_trailing_slashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path.empty() ? std::string("/") : std::string(path);
}

std::vector<std::string> home_guard_deny_rules(bool enabled, const std::vector<ProtectedFolder>& folders) {
  std::vector<std::string> rules;
  if (!enabled) return rules;
  for (const auto& folder : folders) {
    rules.push_back("Read(/" + folder.path + "/**)");
    rules.push_back("Edit(/" + folder.path + "/**)");
  }
  return rules;
}

bool command_mentions_path(std::string_view command, std::string_view path) {
  if (path.empty()) return false;
  const bool free_left = path.front() == '/' || path.front() == '~' || path.front() == '$';
  std::size_t pos = 0;
  while ((pos = command.find(path, pos)) != std::string_view::npos) {
    const std::size_t end = pos + path.size();
    const bool left = free_left || pos == 0 || is_space(command[pos - 1]) || one_of(command[pos - 1], "\"&'(;<=>`|");
    const bool right = end == command.size() || is_space(command[end]) || one_of(command[end], "/\"&')*;>`|");
    if (left && right) return true;
    pos = end;
  }
  return false;
}

std::optional<ProtectedFolder> command_touches_protected(std::string_view command, std::string_view cwd,
                                                         std::string_view home,
                                                         const std::vector<ProtectedFolder>& folders) {
  const std::string cwd_trimmed = trim_trailing_slashes(cwd);
  const std::string home_trimmed = trim_trailing_slashes(home);
  for (const auto& folder : folders)
    if (touches(command, cwd_trimmed, home_trimmed, folder.path)) return folder;
  return std::nullopt;
}

std::optional<ProtectedFolder> path_touches_protected(std::string_view path, std::string_view cwd,
                                                      std::string_view home,
                                                      const std::vector<ProtectedFolder>& folders) {
  if (trim(path).empty()) return std::nullopt;
  return command_touches_protected("cat '" + std::string(path) + "'", cwd, home, folders);
}

std::vector<std::string> map_text_roots(std::string_view text, std::string_view home_in) {
  const std::string home = trim_trailing_slashes(home_in);
  std::vector<std::string> roots;

  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim(text.substr(start, end - start));
    start = end + 1;
    if (line.size() <= 4 || !line.starts_with("repo:")) continue;
    std::string_view value = trim(line.substr(5));
    while (!value.empty() && one_of(value.front(), "\"'`")) value.remove_prefix(1);
    while (!value.empty() && one_of(value.back(), "\"'`")) value.remove_suffix(1);
    std::string folder = expand_home(value, home);
    if (folder.starts_with('/') && (folder == "/" || !folder.starts_with("//")))
      add_once(roots, trim_trailing_slashes(folder));
  }

  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && (is_space(text[pos]) || one_of(text[pos], "`\"'()<>[],;"))) ++pos;
    std::size_t end = pos;
    while (end < text.size() && !is_space(text[end]) && !one_of(text[end], "`\"'()<>[],;")) ++end;
    std::string_view token = text.substr(pos, end - pos);
    pos = end;
    while (!token.empty() && (token.back() == ':' || token.back() == '.')) token.remove_suffix(1);
    if (token.size() < 2) continue;
    std::string folder;
    if (token.starts_with("~/")) {
      folder = expand_home(token, home);
    } else if (token.starts_with('/') && !token.starts_with("//")) {
      folder.assign(token);
    } else {
      continue;
    }
    add_once(roots, trim_trailing_slashes(folder));
  }
  return roots;
}

}  // namespace tavrin::decisions
