/*
 * Decides by text comparison alone whether a command or path reaches a protected folder, and
 * collects the folders a map's text names. With `windows` set, the command, the folders and the
 * session's paths all pass through normalize_guard_command first, so both sides of a comparison
 * have the same POSIX-like lower-case form. command_touches_protected then tries each folder in
 * turn through touches, which rests on command_mentions_path for token boundaries. The path check
 * wraps its path in a command and takes the same route. No state is kept between calls.
 */
#include "decisions/naf_home_guard/naf_home_guard.h"

#include <algorithm>

#include <unicode/utf8.h>

#include "text/case.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

bool one_of(char c, std::string_view set) {
  return set.find(c) != std::string_view::npos;
}

// A linear search rather than a set, so the list keeps the order of first appearance.
void add_once(std::vector<std::string>& list, std::string value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

// "~/rest" becomes home + "/rest"; other texts are returned unchanged.
std::string expand_home(std::string_view text, std::string_view home) {
  if (!text.starts_with("~/")) return std::string(text);
  std::string out(home);
  // Only the "~" is dropped and its slash kept: "~/code" with home "/home/ann" gives
  // "/home/ann/code".
  out.append(text.substr(1));
  return out;
}

// The rest of `path` after `base` + "/", when it begins so. A base of "/" gives "//", which
// no trimmed path begins with.
std::optional<std::string_view> below(std::string_view path, std::string_view base) {
  // The size test comes first so that the index is in range. It also means a path is not below
  // itself, and the slash test keeps "/a/docs2" from counting as below "/a/docs".
  if (path.size() <= base.size() || !path.starts_with(base) || path[base.size()] != '/') return std::nullopt;
  return path.substr(base.size() + 1);
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether the character that ends just before byte `at` is white space.
bool white_space_before(std::string_view s, std::size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t i = static_cast<int32_t>(at);
  UChar32 c;
  U8_PREV(p, 0, i, c);
  // The macro gives a negative value for ill-formed UTF-8, which must be ruled out before the
  // cast; such bytes count as no white space.
  return c >= 0 && text::is_white_space(static_cast<char32_t>(c));
}

// Whether the character that starts at byte `at` is white space.
bool white_space_at(std::string_view s, std::size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t i = static_cast<int32_t>(at);
  UChar32 c;
  U8_NEXT(p, i, static_cast<int32_t>(s.size()), c);
  return c >= 0 && text::is_white_space(static_cast<char32_t>(c));
}

// "/c", "/s" or "/d:x" at the start of a word becomes "-c", "-s", "-d:x".
void dash_switches(std::string& s) {
  // One byte replaces one byte, so the indexes stay valid while the string is edited in place.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '/' || (i > 0 && !white_space_before(s, i))) continue;
    std::size_t end = i + 1;
    while (end < s.size() && is_ascii_letter(s[end])) ++end;
    const std::size_t letters = end - i - 1;
    // One to three letters make a switch. "/s" is rewritten, while "/users" has five letters and
    // stays a path.
    if (letters < 1 || letters > 3) continue;
    if (end == s.size() || s[end] == ':' || white_space_at(s, end)) s[i] = '-';
  }
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // The search goes on after the inserted text, so a replacement is not scanned again.
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
}

// "c:" that starts a path becomes "/c"; the context is read from the text before the rewrite.
std::string rewrite_drives(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A drive is a single letter with a boundary on both sides. In "abc:" the "c" follows a
    // letter, and in "c:foo" an "f" follows the colon, so both stay as they are.
    const bool drive = is_ascii_letter(s[i]) && i + 1 < s.size() && s[i + 1] == ':' &&
                       (i == 0 || one_of(s[i - 1], " \t'\"=(<>|;&`,")) &&
                       (i + 2 == s.size() || one_of(s[i + 2], "/ \t'\");|&>`,"));
    if (drive) {
      out += '/';
      out += s[i];
      ++i;  // the ":" goes
    } else {
      out += s[i];
    }
  }
  return out;
}

// A folder of the session in the compared form.
std::string prepare_folder(bool windows, std::string_view folder) {
  if (!windows) return trim_trailing_slashes(folder);
  // The prefix has to go before normalising: "?" is no boundary for rewrite_drives, and a "c:"
  // reached through "\\?\" would keep its colon.
  if (folder.starts_with("\\\\?\\")) folder.remove_prefix(4);
  return trim_trailing_slashes(normalize_guard_command(folder));
}

// Expects all four texts in the same form, with `cwd` and `home` already trimmed.
bool touches(std::string_view command, std::string_view cwd, std::string_view home, std::string_view p) {
  if (command_mentions_path(command, p)) return true;
  if (auto rest = below(p, home)) {
    // Variables are matched as written, not expanded. For "/h/docs" under home "/h" the forms
    // tried are "~/docs", "$HOME/docs" and "${HOME}/docs".
    for (std::string_view form : {"~/", "$HOME/", "${HOME}/"})
      if (command_mentions_path(command, std::string(form) + std::string(*rest))) return true;
  }
  if (auto rest = below(p, cwd)) {
    if (command_mentions_path(command, *rest) || command_mentions_path(command, "./" + std::string(*rest)))
      return true;
  }
  // With the working directory in the folder, any command counts, even "ls" or an empty one.
  return cwd == p || below(cwd, p).has_value();
}

}  // namespace

// The order of steps matters. Lower case comes first because the variable names below are in lower
// case. Switches come before backslashes and drives are rewritten, or " \s" and " c:" would turn
// into " /s" and " /c" and then be taken for switches.
std::string normalize_guard_command(std::string_view command) {
  std::string s = text::to_lower(command);
  dash_switches(s);
  for (std::string_view home :
       {"${env:userprofile}", "$env:userprofile", "%userprofile%", "${home}", "$home"})
    replace_all(s, home, "~");
  std::replace(s.begin(), s.end(), '\\', '/');
  return rewrite_drives(s);
}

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

// Looks at each occurrence until one has a boundary on both sides, so "/a/docs2 /a/docs" still
// mentions "/a/docs" through its second word.
bool command_mentions_path(std::string_view command, std::string_view path) {
  if (path.empty()) return false;
  // A path with one of these first characters may match inside a longer one: "/c/users" is found
  // in "/mnt/c/users".
  const bool free_left = path.front() == '/' || path.front() == '~' || path.front() == '$';
  std::size_t pos = 0;
  while ((pos = command.find(path, pos)) != std::string_view::npos) {
    const std::size_t end = pos + path.size();
    const bool left = free_left || pos == 0 || text::is_ascii_white_space(command[pos - 1]) ||
                      one_of(command[pos - 1], "\"&'(;<=>`|");
    // "/" is a right boundary, so files below the folder count as mentions of it.
    const bool right = end == command.size() || text::is_ascii_white_space(command[end]) ||
                       one_of(command[end], "/\"&')*;>`|");
    if (left && right) return true;
    pos = end;
  }
  return false;
}

std::optional<ProtectedFolder> command_touches_protected(bool windows, std::string_view command,
                                                         std::string_view cwd, std::string_view home,
                                                         const std::vector<ProtectedFolder>& folders) {
  const std::string cwd_in = prepare_folder(windows, cwd);
  const std::string home_in = prepare_folder(windows, home);
  const std::string normalized = windows ? normalize_guard_command(command) : std::string();
  // This view points into `normalized` or the caller's text, so `normalized` must live as long as
  // the loop.
  const std::string_view compared = windows ? std::string_view(normalized) : command;
  for (const auto& folder : folders) {
    // Entries take the command's form too, so "C:\Users\Ann\Documents" still protects.
    const std::string path = windows ? normalize_guard_command(folder.path) : folder.path;
    // The entry is returned as configured, not in its normalised form.
    if (touches(compared, cwd_in, home_in, path)) return folder;
  }
  return std::nullopt;
}

std::optional<ProtectedFolder> path_touches_protected(bool windows, std::string_view path,
                                                      std::string_view cwd, std::string_view home,
                                                      const std::vector<ProtectedFolder>& folders) {
  // Without this test a blank path would become "cat ''" and be reported whenever `cwd` lies in a
  // protected folder.
  if (text::trim_ascii(path).empty()) return std::nullopt;
  // The quotes serve as boundaries, so a relative path such as "documents" can match below `cwd`.
  return command_touches_protected(windows, "cat '" + std::string(path) + "'", cwd, home, folders);
}

std::vector<std::string> map_text_roots(bool windows, std::string_view text_in, std::string_view home_in) {
  const std::string home = prepare_folder(windows, home_in);
  const std::string normalized = windows ? normalize_guard_command(text_in) : std::string();
  const std::string_view text = windows ? std::string_view(normalized) : text_in;
  std::vector<std::string> roots;

  std::size_t start = 0;
  // "<=" allows one last empty line when the text ends in a newline; `start` then becomes size + 1
  // and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text::trim_ascii(text.substr(start, end - start));
    start = end + 1;
    if (line.size() <= 4 || !line.starts_with("repo:")) continue;
    std::string_view value = text::trim_ascii(line.substr(5));
    while (!value.empty() && one_of(value.front(), "\"'`")) value.remove_prefix(1);
    while (!value.empty() && one_of(value.back(), "\"'`")) value.remove_suffix(1);
    std::string folder = expand_home(value, home);
    // Relative values and those beginning with "//" are dropped, while a lone "/" is accepted.
    if (folder.starts_with('/') && (folder == "/" || !folder.starts_with("//")))
      add_once(roots, trim_trailing_slashes(folder));
  }

  std::size_t pos = 0;
  while (pos < text.size()) {
    // The same separators are skipped here and end the token below, so `pos` moves on in every
    // round.
    while (pos < text.size() && (text::is_ascii_white_space(text[pos]) || one_of(text[pos], "`\"'()<>[],;")))
      ++pos;
    std::size_t end = pos;
    while (end < text.size() && !text::is_ascii_white_space(text[end]) && !one_of(text[end], "`\"'()<>[],;"))
      ++end;
    std::string_view token = text.substr(pos, end - pos);
    pos = end;
    while (!token.empty() && (token.back() == ':' || token.back() == '.')) token.remove_suffix(1);
    // A lone "/" in running text is too short to count, unlike one given as a "repo:" value.
    if (token.size() < 2) continue;
    std::string folder;
    if (token.starts_with("~/")) {
      folder = expand_home(token, home);
    } else if (token.starts_with('/') && !token.starts_with("//")) {
      folder.assign(token);
    } else {
      continue;
    }
    // This pass sees the "repo:" values again; add_once drops them because both passes trim the
    // slashes first.
    add_once(roots, trim_trailing_slashes(folder));
  }
  return roots;
}

}  // namespace tavrin::decisions
