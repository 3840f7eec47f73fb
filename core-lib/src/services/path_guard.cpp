/*
 * Turns path text into one canonical spelling and judges containment by comparing whole parts of
 * two such spellings. path_stays_within makes the pure-text comparison first and touches the disk
 * only if that passes; it then compares again with symbolic links resolved, and both answers must
 * agree. Resolved paths go back through the lexical normaliser, so path_is_within gets the same
 * kind of text either way.
 */
#include "services/path_guard.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace tavrin::services {
namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The root locale keeps the result independent of the machine's language; under Turkish rules "I"
// would turn into a dotless i.
std::string unicode_lower(const std::string& text) {
  std::string out;
  icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

}  // namespace

std::optional<std::string> normalize_path_lexically(std::string_view path, bool windows) {
  std::string slashed;
  if (windows) {
    slashed.assign(path);
    for (char& c : slashed)
      if (c == '\\') c = '/';
    // From here `path`, and later `prefix` and `parts`, are views into `slashed`, which must stay
    // unchanged until `out` is built.
    path = slashed;
  }

  std::string_view prefix;
  std::string_view rest;
  if (windows) {
    if (path.size() >= 2 && path[1] == ':' && is_ascii_letter(path[0])) {
      prefix = path.substr(0, 2);
      rest = path.substr(2);
      if (!rest.empty() && rest.front() != '/') return std::nullopt;  // "C:notes" is drive-relative
    } else if (path.starts_with("//")) {
      // Only one of the two slashes goes into the prefix, since the join below adds the other:
      // "//server/share" becomes "/" + "/" + "server/share".
      prefix = path.substr(0, 1);
      rest = path.substr(1);
    } else {
      return std::nullopt;
    }
  } else {
    if (!path.starts_with('/')) return std::nullopt;
    rest = path;
  }

  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    std::size_t end = rest.find('/', pos);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // With nothing left to remove, the ".." is dropped, so "/../x" gives "/x".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }

  std::size_t size = prefix.size() + 1;
  for (auto part : parts) size += part.size() + 1;
  std::string out;
  out.reserve(size);
  out.append(prefix);
  out.push_back('/');
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(parts[i]);
  }
  if (windows) return unicode_lower(out);
  return out;
}

bool path_is_within(std::string_view path, std::string_view root) {
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  if (root.empty() || path == root) return true;
  return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

std::optional<std::string> resolve_path_links(std::string_view path) {
  auto lexical = normalize_path_lexically(path, false);
  if (!lexical) return std::nullopt;
  // Resolved from the original text, not the lexical form: "link/.." must climb from where the
  // link points, as the kernel would.
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(std::string(path), ec);
  if (ec) return std::nullopt;  // a loop or an unreadable folder: judge nothing rather than guess
  return normalize_path_lexically(resolved.string(), false);
}

bool path_stays_within(std::string_view path, std::string_view root) {
  auto lexical_path = normalize_path_lexically(path, false);
  auto lexical_root = normalize_path_lexically(root, false);
  if (!lexical_path || !lexical_root || !path_is_within(*lexical_path, *lexical_root)) return false;
  auto real_path = resolve_path_links(path);
  auto real_root = resolve_path_links(root);
  // The root is resolved too; otherwise a root reached through a link would never match its own
  // resolved contents.
  return real_path && real_root && path_is_within(*real_path, *real_root);
}

}  // namespace tavrin::services
