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

}  // namespace tavrin::services
