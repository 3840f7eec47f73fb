// Text checks that keep agent sessions out of the person's protected home folders: whether a
// shell command or a file path reaches one, the settings deny rules for them, and the folders a
// map's text names. Pure text work on POSIX paths; no file system access.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::decisions {

// One protected folder: `path` is absolute without a trailing slash; `label` is for people
// (how the folder was configured) and is not compared.
struct ProtectedFolder {
  std::string path;
  std::string label;
  friend bool operator==(const ProtectedFolder&, const ProtectedFolder&) = default;
};

// `path` without its trailing "/" characters; "/" when nothing is left.
std::string trim_trailing_slashes(std::string_view path);

// "Read(/<path>/**)" and "Edit(/<path>/**)" for each folder in order; empty when not enabled.
std::vector<std::string> home_guard_deny_rules(bool enabled, const std::vector<ProtectedFolder>& folders);

// True when `command` mentions `path` as a token of its own (see the .cpp for the boundaries).
// A path that begins with "/", "~" or "$" needs no boundary before it.
bool command_mentions_path(std::string_view command, std::string_view path);

// The first folder the command reaches: by its full path; by "~/", "$HOME/" or "${HOME}/" and
// its part below `home`; by its part below `cwd`, bare or as "./"; or because `cwd` is the folder
// or lies inside it. Nothing when no folder is reached.
std::optional<ProtectedFolder> command_touches_protected(std::string_view command, std::string_view cwd,
                                                         std::string_view home,
                                                         const std::vector<ProtectedFolder>& folders);

// Nothing for a path that is blank; otherwise the command check of "cat '<path>'".
std::optional<ProtectedFolder> path_touches_protected(std::string_view path, std::string_view cwd,
                                                      std::string_view home,
                                                      const std::vector<ProtectedFolder>& folders);

// The absolute folders a map's text names: the values of "repo:" lines first, then every token
// that is an absolute path or begins with "~/", each once, in order of first appearance.
std::vector<std::string> map_text_roots(std::string_view text, std::string_view home);

}  // namespace tavrin::decisions
