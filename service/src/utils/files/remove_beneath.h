// Removals on another's word (a request's path, a note's recording, a folder a round may
// change): checking a path and then removing it by name would let a folder swapped for a link
// in between carry the removal out of its place. Here the entry's folder is opened beneath its
// root through no link (open_beneath), the entry's own status read in that folder
// (fstatat, AT_SYMLINK_NOFOLLOW) and the entry unlinked from that same descriptor.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/error.h"
#include "utils/files/beneath.h"

namespace tavrin::utils {

// What a removal may take away. A link is taken as itself, never its target. `tree` is an entry
// of any kind, a folder with all it holds (platform::remove_tree_at), for the service's own
// folders that others may have written in (a round's repository, a take's staging).
enum class RemoveWhat { regular_file, file_or_link, empty_folder, socket, tree };

// The entry a removal is about to take: the folder it stands in (opened beneath the root), its
// name there and its own status.
struct EntryToRemove {
  int folder = -1;
  std::string name;
  struct stat status {};
};

// Sees the entry before it goes; answering false keeps it.
using RemoveCheck = std::function<bool(const EntryToRemove&)>;

// The folder an entry stands in, opened (O_PATH) beneath its root through no link, and the
// entry's name there: steps on that descriptor (unlinkat, renameat2) never follow a folder
// swapped for a link after the path was checked.
struct EntryFolder {
  OwnedFd folder;
  std::string name;
};

// The folder of `relative` below `root` (itself opened as usual). Refused as open_beneath
// refuses (leaves_folder) when the way passes through a link or leaves `root`, or when the
// entry is "." or ".."; not_found when the folder is missing.
Result<EntryFolder> open_entry_folder(const std::filesystem::path& root,
                                      const std::filesystem::path& relative);
// The same at no_link_place(path); invalid_input for a path that names no entry.
Result<EntryFolder> open_entry_folder(const std::filesystem::path& path);

// Removes `relative` below the folder `root` (itself opened as usual). True when it went, false
// when nothing stands there (its folder missing included). A path that passes through a link or
// leaves `root` is refused as open_beneath refuses it (leaves_folder); an entry of another kind
// than `what`, or one `check` keeps, is refused with ErrorKind::not_regular and stays. A tree
// of which something stays fails with ErrorKind::io.
Result<bool> remove_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                            RemoveWhat what, const RemoveCheck& check = {});

// Where `path` is reached through no link: beneath the guarded folder it lies in, else beneath
// its own folder (so at least its last part is never a link). None for a path that names no
// entry (empty, or a root).
std::optional<GuardedPath> no_link_place(const std::filesystem::path& path);

// remove_beneath at no_link_place(path).
Result<bool> remove_guarded(const std::filesystem::path& path, RemoveWhat what,
                            const RemoveCheck& check = {});

}  // namespace tavrin::utils
