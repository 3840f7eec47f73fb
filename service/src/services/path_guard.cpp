/*
 * Decides whether a path that a session names may be looked at, read or copied, and words the
 * refusal when it may not. Paths are first brought to an absolute, normalised text form, so that
 * one test on whole path parts can compare them with roots, sealed folders and private folders; in
 * POSIX mode the form after symbolic links is compared as well. The read and copy checks look at
 * the sealed folders first and then go through refuse_protected_path. From the refusing functions
 * an empty optional means no objection, and a string is the message to show. Apart from the guard
 * passed in, the verdict depends only on the links on disk at the time of the call.
 */
#include "services/path_guard.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "text/trim.h"
#include "utils/nul_text.h"

namespace tavrin::services {
namespace {

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The root locale keeps the result independent of the user's language; under Turkish rules, for
// example, "I" would become a dotless letter and stop matching.
std::string unicode_lower(const std::string& text) {
  std::string out;
  icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

}  // namespace

// Works on the text alone and never touches the disk. The result has no ".", "..", empty parts or
// trailing slash beyond the root's own: "/a//b/./c/../d/" gives "/a/b/d", and in Windows mode
// "C:\Notes\..\Work" gives "c:/work". A relative path gives none.
std::optional<std::string> normalize_path_lexically(std::string_view path, bool windows) {
  // Declared outside the branch because path, prefix, rest and parts all become views into it in
  // Windows mode; it has to live until the result is built.
  std::string slashed;
  if (windows) {
    slashed.assign(path);
    for (char& c : slashed)
      if (c == '\\') c = '/';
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
      // One slash is kept as the prefix and the join below adds another, so "\\server\share" comes
      // out as "//server/share" and stays distinct from a path on a drive.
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
  // The "<=" allows one round on an empty rest, as for "C:", and after a trailing slash; both
  // yield an empty part, which is skipped. The loop ends because the last part sets pos to size +
  // 1.
  while (pos <= rest.size()) {
    std::size_t end = rest.find('/', pos);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the top there is nothing to remove and the ".." is dropped, so "/../a" becomes "/a",
      // just as the parent of the root is the root.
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
  // Windows treats names that differ only in case as the same, so its paths are compared in lower
  // case. The result therefore serves for comparing and not for showing.
  if (windows) return unicode_lower(out);
  return out;
}

// Compares whole path parts of two normalised paths: "/vault" holds "/vault" and "/vault/a" but
// not "/vault2", since the character after the root must be a slash. An empty root and "/" both
// trim to nothing and hold every path, which is why callers drop "/" from their lists of roots.
bool path_is_within(std::string_view path, std::string_view root) {
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  if (root.empty() || path == root) return true;
  return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

std::optional<std::string> resolve_path_links(std::string_view path) {
  // This only establishes that the path is absolute; the value itself is not used further.
  auto lexical = normalize_path_lexically(path, false);
  if (!lexical) return std::nullopt;
  // Resolved from the original text, not the lexical form: "link/.." must climb from where the
  // link points, as the kernel would.
  std::error_code ec;
  // weakly_canonical resolves the part that exists and appends the remainder, so a file that is
  // not there yet can still be judged by the folder it would lie in.
  std::filesystem::path resolved = std::filesystem::weakly_canonical(std::string(path), ec);
  if (ec) return std::nullopt;  // a loop or an unreadable folder: judge nothing rather than guess
  return normalize_path_lexically(resolved.string(), false);
}

// The path must lie inside both as written and after links. With a link /vault/out that points to
// /etc, "/vault/out/x" passes the first test and fails the second as "/etc/x". The root is
// resolved too, so a vault that is itself reached through a link still holds its files. A path or
// root that cannot be resolved gives false.
bool path_stays_within(std::string_view path, std::string_view root) {
  auto lexical_path = normalize_path_lexically(path, false);
  auto lexical_root = normalize_path_lexically(root, false);
  if (!lexical_path || !lexical_root || !path_is_within(*lexical_path, *lexical_root)) return false;
  auto real_path = resolve_path_links(path);
  auto real_root = resolve_path_links(root);
  return real_path && real_root && path_is_within(*real_path, *real_root);
}

}  // namespace tavrin::services

namespace tavrin::services {

namespace {

constexpr std::string_view kWindowsPrivate[] = {"Documents", "Desktop", "Downloads", "OneDrive", "Pictures"};
// Entries are relative to the home folder and may run several folders deep. Library itself is not
// listed, so these entries cover Library/Mail without covering everything beside it.
constexpr std::string_view kPosixPrivate[] = {"Documents",
                                              "Desktop",
                                              "Downloads",
                                              "Library/Mobile Documents",
                                              "Library/CloudStorage",
                                              "Library/Mail",
                                              "Library/Messages",
                                              "Library/Safari",
                                              "Library/Calendars",
                                              "Library/Reminders",
                                              "Library/Application Support/AddressBook",
                                              "Library/Application Support/CallHistoryDB",
                                              "Library/Application Support/Knowledge",
                                              "Library/Application Support/com.apple.TCC",
                                              "Library/Containers",
                                              "Library/Group Containers",
                                              "Library/Photos",
                                              "Library/Cookies",
                                              "Library/HomeKit",
                                              "Library/IdentityServices",
                                              "Library/Metadata/CoreSpotlight",
                                              "Library/Suggestions",
                                              "Pictures/Photos Library.photoslibrary"};

// The refusal texts quote the path as the session gave it, even when its normalised or link-free
// form caused the refusal, so the session recognises its own request.
std::string not_absolute(std::string_view path) {
  return "Refused: `" + std::string(path) +
         "` is not an absolute path. Give the full path, inside the vault.";
}
std::string unattended_outside(std::string_view path) {
  return "Refused: `" + std::string(path) +
         "` is outside the vault, and this session runs with nobody watching, so it may only look at the "
         "vault, "
         "the app's own log and support folders, and the sources the person set up. Touching other folders "
         "can "
         "make the computer ask the person for permission over something they did not start. Carry on "
         "without it, "
         "and say in your report what you could not check.";
}
std::string private_folder(std::string_view path) {
  return "Refused: `" + std::string(path) +
         "` is one of the person's private folders (Documents, Desktop, Downloads, iCloud Drive, Photos, "
         "Mail, "
         "Messages and the like). The app does not look there unless the person set it up as a source. Ask "
         "them to "
         "add it as a source if they want it read.";
}
std::string holds_private(std::string_view path) {
  return "Refused: `" + std::string(path) +
         "` contains the person's private folders (Documents, Desktop, Downloads and the like), and walking "
         "it "
         "would open them. Name a more specific folder that is not one of those.";
}

// A match on any part of the path, whatever its case, also finds photo libraries outside the home
// folder, such as "/Volumes/disk/Old.PhotosLibrary/db", which the list of private folders cannot
// cover.
bool lower_contains_photo_library(const std::string& normalized) {
  return unicode_lower(normalized).find(".photoslibrary") != std::string::npos;
}

// Steps after the path normalised: allowed roots, the unattended rule, then private folders.
std::optional<std::string> judge_normalized(const PathGuard& guard, const std::vector<std::string>& roots,
                                            const std::vector<std::string>& privates, bool home_known,
                                            const std::string& normalized, std::string_view given) {
  // The roots come first so that a source the person set up wins over the private folders: with a
  // root at ~/Documents/work, that folder is open while the rest of ~/Documents stays closed.
  for (const auto& root : roots)
    if (path_is_within(normalized, root)) return std::nullopt;
  // An unattended session gets no further than this, so the checks below decide only for attended
  // ones.
  if (guard.unattended) return unattended_outside(given);
  if (!guard.windows_paths && lower_contains_photo_library(normalized)) return private_folder(given);
  // Without a home folder the private folders cannot be found: nothing outside the roots is safe.
  if (!home_known) return private_folder(given);
  for (const auto& folder : privates)
    if (path_is_within(normalized, folder)) return private_folder(given);
  // This is the reverse test, for paths above a private folder, such as the home folder or "/". It
  // runs second so that a private folder itself gets the more exact message.
  for (const auto& folder : privates)
    if (path_is_within(folder, normalized)) return holds_private(given);
  return std::nullopt;
}

}  // namespace

// The result is in normalised form, ready for path_is_within. The extra folders are added as they
// stand, so they match only if they already have that form: in Windows mode, lower case with
// forward slashes. Without a usable home folder only the extras are returned, and
// refuse_protected_path passes that on as home_known.
std::vector<std::string> private_home_folders(const PathGuard& guard) {
  std::vector<std::string> out;
  std::optional<std::string> home =
      guard.home ? normalize_path_lexically(*guard.home, guard.windows_paths) : std::nullopt;
  if (home) {
    auto add = [&](std::string_view name) {
      if (auto folder = normalize_path_lexically(*home + "/" + std::string(name), guard.windows_paths))
        out.push_back(std::move(*folder));
    };
    if (guard.windows_paths) {
      for (auto name : kWindowsPrivate) add(name);
    } else {
      for (auto name : kPosixPrivate) add(name);
    }
  }
  for (const auto& extra : guard.extra_private)
    if (std::find(out.begin(), out.end(), extra) == out.end()) out.push_back(extra);
  return out;
}

std::optional<std::string> refuse_protected_path(const PathGuard& guard, std::string_view path) {
  // The system would read the path only up to its NUL, so every check below would judge another
  // path than the one a file call opens.
  if (auto whole = utils::refuse_nul(path); !whole) return whole.error().outermost();
  auto normalized = normalize_path_lexically(path, guard.windows_paths);
  if (!normalized) return not_absolute(path);
  std::vector<std::string> roots;
  for (const auto& root : guard.allowed_roots) {
    auto n = normalize_path_lexically(root, guard.windows_paths);
    // A root of "/" would hold every path and so switch off all the checks after it; it is
    // dropped, as is a root that is not absolute.
    if (!n || *n == "/") continue;
    roots.push_back(*n);
    // A root reached through a link holds its link-free form too.
    if (!guard.windows_paths)
      if (auto real = resolve_path_links(*n); real && *real != *n && *real != "/")
        roots.push_back(std::move(*real));
  }
  const auto privates = private_home_folders(guard);
  // A home folder that is set but not absolute counts as unknown, and then everything outside the
  // roots is refused.
  const bool home_known = guard.home && normalize_path_lexically(*guard.home, guard.windows_paths);
  if (auto refusal = judge_normalized(guard, roots, privates, home_known, *normalized, path)) return refusal;
  if (guard.windows_paths) return std::nullopt;
  // The same path after its links: a link inside an allowed root may point anywhere.
  auto real = resolve_path_links(*normalized);
  // A link /vault/docs that points to ~/Documents passes the first round through its root and is
  // refused in this one. When both forms are equal the answer would be the same, so the second
  // round is skipped.
  if (real && *real != *normalized) return judge_normalized(guard, roots, privates, home_known, *real, path);
  return std::nullopt;
}

namespace {

// The path as the refusal shows it: a NUL written as \0, so the text stays one line of text.
std::string shown_path(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '\0')
      out += "\\0";
    else
      out += c;
  }
  return out;
}

// The sealed folder that holds the normalised `path`, if any.
const SealedFolder* sealed_holder(const PathGuard& guard, const std::string& path) {
  // The first match wins. The pointer leads into guard.sealed, so it is good only while the guard
  // lives and its list does not change. Folder paths are compared as they stand and need the
  // normalised form.
  for (const auto& folder : guard.sealed)
    if (path_is_within(path, folder.path)) return &folder;
  return nullptr;
}

// The sealed folder that holds the normalised `path` as written or after its links.
const SealedFolder* sealed_holder_of_forms(const PathGuard& guard, const std::string& normalized) {
  if (const SealedFolder* folder = sealed_holder(guard, normalized)) return folder;
  // Link resolution reads its argument as a POSIX path, so in Windows mode the written form alone
  // decides.
  if (guard.windows_paths) return nullptr;
  auto real = resolve_path_links(normalized);
  return real && *real != normalized ? sealed_holder(guard, *real) : nullptr;
}

std::string nul_refusal(std::string_view path) {
  return "Refused: `" + shown_path(path) +
         "` holds a NUL byte, which no file name can. Nothing was read; carry on without it.";
}

}  // namespace

// A path that is not absolute gives none as well, so an empty answer says nothing about the path's
// form; the refusing functions report that case themselves.
std::optional<std::string> sealed_folder_holding(const PathGuard& guard, std::string_view path) {
  auto normalized = normalize_path_lexically(path, guard.windows_paths);
  if (!normalized) return std::nullopt;
  if (const SealedFolder* folder = sealed_holder_of_forms(guard, *normalized)) return folder->what;
  return std::nullopt;
}

// The sealed folders have to be checked before refuse_protected_path, which passes whatever lies
// in an allowed root: a sealed folder inside the vault would otherwise be readable. The NUL check
// stands first because the system would cut the path short there, and it gives a wording that
// shows the byte.
std::optional<std::string> refuse_read_path(const PathGuard& guard, std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return nul_refusal(path);
  auto normalized = normalize_path_lexically(path, guard.windows_paths);
  if (!normalized) return not_absolute(path);
  if (const SealedFolder* folder = sealed_holder_of_forms(guard, *normalized))
    return "Refused: `" + std::string(path) + "` is in " + folder->what +
           ", and no tool reads or lists what is in it. Nothing was read; carry on without it.";
  return refuse_protected_path(guard, path);
}

// Whether `path` (normalised: `normalized`) lies in the vault or a configured source, as written
// and, in POSIX mode, with its links resolved.
static bool in_a_source_root(const PathGuard& guard, std::string_view path, const std::string& normalized) {
  // In POSIX mode the normalised root serves only to rule out relative roots and "/". The
  // containment test gets the original texts, so that "link/.." is resolved from where the link
  // points.
  return std::any_of(guard.source_roots.begin(), guard.source_roots.end(), [&](const std::string& root) {
    if (guard.windows_paths) {
      auto r = normalize_path_lexically(root, true);
      return r && *r != "/" && path_is_within(normalized, *r);
    }
    auto r = normalize_path_lexically(root, false);
    return r && *r != "/" && path_stays_within(path, root);
  });
}

// Follows the same order as refuse_read_path, with one more condition for unattended sessions: the
// file must lie in one of source_roots, and lying in allowed_roots is not enough. The
// protected-path check still runs after that, so such a path has to pass both.
std::optional<std::string> refuse_copy_source(const PathGuard& guard, std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return nul_refusal(path);
  auto normalized = normalize_path_lexically(path, guard.windows_paths);
  if (!normalized) return not_absolute(path);
  if (const SealedFolder* folder = sealed_holder_of_forms(guard, *normalized))
    return "Refused: `" + std::string(path) + "` is in " + folder->what +
           ", and no tool copies files out of it. Nothing was read; carry on without it.";
  if (guard.unattended && !in_a_source_root(guard, path, *normalized))
    return "Refused: `" + std::string(path) +
           "` is outside the vault and the sources the person set up, and this session runs with nobody "
           "watching, so it may only copy files from those. Carry on without it, and say in your report "
           "what you could not export.";
  return refuse_protected_path(guard, path);
}

std::optional<std::string> refuse_file_read(const PathGuard& guard, std::string_view path) {
  // Running the general check first gives sealed, private and malformed paths their own wording.
  // For an attended session that is the whole test; an unattended one must also name a file in
  // source_roots, so a path in some other allowed root can pass here and still be refused below.
  if (auto refusal = refuse_read_path(guard, path)) return refusal;
  if (!guard.unattended) return std::nullopt;
  auto normalized = normalize_path_lexically(path, guard.windows_paths);
  if (!normalized) return not_absolute(path);
  if (!in_a_source_root(guard, path, *normalized))
    return "Refused: `" + std::string(path) +
           "` is outside the vault and the sources the person set up, and this session runs with nobody "
           "watching, so it may only read files from those. Nothing was read; carry on without it.";
  return std::nullopt;
}

// Turns what a session wrote into a full path. An absolute path comes back unchanged and is not
// compared with the vault here. A relative one is joined to the vault root and must stay inside
// it: with the vault at "/v", "notes/a.md" gives "/v/notes/a.md", while "../x" comes to "/x" and
// is refused.
Result<std::string> resolve_vault_relative_path(std::string_view path, std::string_view vault_root,
                                                bool windows_paths) {
  if (auto whole = utils::refuse_nul(path); !whole) return fail(std::move(whole.error()));
  if (normalize_path_lexically(path, windows_paths)) return std::string(path);
  auto relative_refusal = [&] {
    return "Refused: `" + std::string(path) +
           "` is not an absolute path. Give the full path, or one relative to the vault.";
  };
  const std::string_view trimmed = text::trim_ascii(path);
  // Nothing here expands "~", so it would end up as a plain folder name in the vault, and a blank
  // path would mean the vault itself; both are refused instead.
  if (path.starts_with('~') || trimmed.empty()) return fail(ErrorKind::invalid_input, relative_refusal());
  auto root = normalize_path_lexically(vault_root, windows_paths);
  if (!root) return fail(ErrorKind::invalid_input, relative_refusal());
  // The join starts from the root as written, since the normalised one is in lower case in Windows
  // mode.
  std::string_view base = vault_root;
  while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.remove_suffix(1);
  std::string joined = std::string(base) + (windows_paths ? "\\" : "/") + std::string(path);
  auto normalized = normalize_path_lexically(joined, windows_paths);
  // The normalised form only decides. The caller gets the joined text with its letter case and any
  // inner ".." as written, and links are not resolved at this point.
  if (normalized && path_is_within(*normalized, *root)) return joined;
  return fail(ErrorKind::invalid_input,
              "Refused: `" + std::string(path) + "` climbs out of the vault. Give a path inside the vault.");
}

}  // namespace tavrin::services
