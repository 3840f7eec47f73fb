// Canonical forms of the paths agents hand the service, so that a path can be compared with the
// vault folder and the other permitted roots.
//
// `normalize_path_lexically` is pure text work: it never touches the disk, so a path that does not
// exist yet can be judged. Because a symbolic link inside a root can point anywhere, containment
// is decided by `path_stays_within`, which also follows the links of the part of the path that
// exists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavrin::services {

// The canonical text of `path`, or nothing when it is not absolute under the chosen rules.
// Windows rules: both separators, drive ("C:") and network ("//server") prefixes, lower-cased
// result. Other rules: the path must begin with "/" and keeps its case. "." parts and empty parts
// are dropped; ".." removes the previous part and never climbs above the root.
std::optional<std::string> normalize_path_lexically(std::string_view path, bool windows);

// True when the canonical `path` is `root` or lies below it; both must already be canonical texts
// of the same rules. A root of "/" (or empty) holds every path; "/vault" does not hold "/vault2".
bool path_is_within(std::string_view path, std::string_view root);

// The absolute POSIX `path` with the symbolic links of its longest existing leading part
// resolved and the rest normalised lexically. Nothing when `path` is not absolute or its links
// cannot be followed (a loop, a folder that cannot be read).
std::optional<std::string> resolve_path_links(std::string_view path);

// True when the absolute POSIX `path` lies within `root` both as written and after following
// symbolic links (of the path and of the root), so a link inside the root that points out of it
// does not let the path through. False for a path or root that is not absolute.
bool path_stays_within(std::string_view path, std::string_view root);

// A folder whose files no tool copies out, whatever the roots say, and what it is in words
// ("the app's configuration folder").
struct SealedFolder {
  std::string path;  // normalised
  std::string what;
};

// What the file tools check a path against, built afresh for every check so a source or map
// added a moment ago counts at once.
struct PathGuard {
  std::vector<std::string> allowed_roots{};  // as written, in the order collected
  std::optional<std::string> home{};
  bool unattended = false;  // TV_UNATTENDED_SESSION present and not empty
  bool windows_paths = false;
  // Further private folders of this build (POSIX mode): ~/Pictures, the XDG user folders where
  // they lie elsewhere, and the home guard's closed folders; normalised texts.
  std::vector<std::string> extra_private{};
  // The configuration's roots alone (the vault, its folder overrides, the journal, the device
  // mount points, the media folders, the demo photo libraries), as written.
  std::vector<std::string> source_roots{};
  // The closed folders of the home guard, the app's private folder (the person's stamp key) and
  // the configuration folder.
  std::vector<SealedFolder> sealed{};
};

// The folders no tool copies a file out of: the closed folders below `home` (none with an empty
// home), the app's private folder and its configuration folder, each also as it resolves.
std::vector<SealedFolder> sealed_folders(const std::string& home);

// The roots of the configuration (vault, its folder overrides, journal, device mount points,
// media folders, demo photo libraries), the app's folders (logs, caches, agents' working folder,
// the temporary folder, the configuration folder), the home folder, and, unless unattended, the
// maps' `shared` folders that neither are, lie in nor hold a private folder. Never fails.
PathGuard load_path_guard();

// The private folders below `home` (normalised, in the mode's order), then `extra_private`.
std::vector<std::string> private_home_folders(const PathGuard& guard);

// None when the file tools may use `path`, else the refusal text naming it as given. A path that
// holds a NUL is refused first ("Path must not contain a NUL character: ..."). Outside the
// allowed roots an unattended session is refused everything; else private folders and folders
// that hold one are refused, and, with no home folder to find them by, everything. In POSIX mode
// the link-resolved form is judged as well, so a link in the vault cannot lead into a private
// folder.
std::optional<std::string> refuse_protected_path(const PathGuard& guard, std::string_view path);
std::optional<std::string> refuse_protected_path(std::string_view path);

// The guard for a file whose bytes a tool copies out (an original the index names): none when it
// may be copied, else the refusal naming `path` as given. A NUL in the text is refused before
// anything else; a file in a sealed folder is refused whatever the roots; an unattended session
// copies only from the vault and the configured sources (`source_roots`); otherwise the rules of
// refuse_protected_path hold. Judged as written and with its links resolved.
std::optional<std::string> refuse_copy_source(const PathGuard& guard, std::string_view path);
std::optional<std::string> refuse_copy_source(std::string_view path);

// The guard for a file or folder whose contents a tool reads or lists for the agent: none when it
// may, else the refusal naming `path` as given. A NUL in the text and a path in a sealed folder
// (as written or with its links resolved) are refused whatever the roots, then the rules of
// refuse_protected_path hold.
std::optional<std::string> refuse_read_path(const PathGuard& guard, std::string_view path);
std::optional<std::string> refuse_read_path(std::string_view path);

// The guard for a file whose contents a tool hands the agent on a path the agent, a note or the
// index names (a time log, an entity's note): the rules of refuse_read_path, and an unattended
// session reads only from the vault and the configured sources (`source_roots`), as
// refuse_copy_source copies only from those: not the app's logs, caches or temporary folder.
std::optional<std::string> refuse_file_read(const PathGuard& guard, std::string_view path);
std::optional<std::string> refuse_file_read(std::string_view path);

// The sealed folder that holds the absolute `path` as written or with its links resolved (what it
// is in words), for a walk that lists such a folder but never opens it; none when no sealed folder
// holds it.
std::optional<std::string> sealed_folder_holding(const PathGuard& guard, std::string_view path);

// An absolute `path` as it stands; a relative one joined to `vault_root` when it stays inside
// it; else the refusal text (the error), a NUL's first.
Result<std::string> resolve_vault_relative_path(std::string_view path, std::string_view vault_root,
                                                bool windows_paths);

}  // namespace tavrin::services
