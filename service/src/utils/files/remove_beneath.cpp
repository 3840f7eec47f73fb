/*
 * Removes an entry by its name within an opened folder, so that the status read and the unlink
 * work on the same folder. remove_guarded splits a path with no_link_place and passes the parts to
 * remove_beneath, which opens the parent, reads the entry's status, applies the kind test and the
 * caller's check, and then removes it. An entry found missing at the open, status or unlink step
 * gives false instead of an error.
 */
#include "utils/files/remove_beneath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_beneath.h"
#include "utils/files/io_error.h"
#include "utils/nul_text.h"

namespace tavrin::utils {
namespace fs = std::filesystem;

namespace {

bool is_kind(const struct stat& st, RemoveWhat what) {
  switch (what) {
    case RemoveWhat::regular_file:
      return S_ISREG(st.st_mode);
    case RemoveWhat::file_or_link:
      return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode);
    case RemoveWhat::empty_folder:
      return S_ISDIR(st.st_mode);
    case RemoveWhat::socket:
      return S_ISSOCK(st.st_mode);
    case RemoveWhat::tree:
      return true;
  }
  return false;
}

Result<OwnedFd> open_folder_beneath(const fs::path& root, const fs::path& parent) {
  // An entry directly in the root, such as "a.md", has an empty parent, so the root itself is
  // opened. O_PATH is enough because the descriptor serves only as the base for calls that take a
  // name.
  if (!parent.empty()) return open_beneath(root, parent, O_PATH | O_DIRECTORY);
  int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(io_error(errno));
  return OwnedFd(fd);
}

}  // namespace

Result<EntryFolder> open_entry_folder(const fs::path& root, const fs::path& relative) {
  const fs::path shown = root / relative;
  // This comes before any system call because c_str() would end at an embedded NUL and name a
  // different, shorter path.
  if (auto whole = refuse_nul(shown.native()); !whole) return fail(std::move(whole.error()));
  fs::path rel = relative.lexically_normal();
  if (!rel.has_filename() && rel.has_parent_path()) rel = rel.parent_path();  // "a/b/"
  std::string name = rel.filename().string();
  // Normalising turns "a/../b" into "b" and "a/.." into ".", and leaves ".." only at the front of
  // a relative path, so testing the first component finds each way out. The empty test must
  // precede *rel.begin().
  if (rel.is_absolute() || rel.empty() || name == "." || name == ".." || *rel.begin() == "..")
    return fail(leaves_error(shown));
  auto folder = open_folder_beneath(root, rel.parent_path());
  if (!folder) return fail(std::move(folder.error()));
  return EntryFolder{std::move(*folder), std::move(name)};
}

Result<EntryFolder> open_entry_folder(const fs::path& path) {
  const auto place = no_link_place(path);
  if (!place) return fail(Error(ErrorKind::invalid_input, path.string() + " names no entry"));
  return open_entry_folder(place->folder, place->relative);
}

Result<bool> remove_beneath(const fs::path& root, const fs::path& relative, RemoveWhat what,
                            const RemoveCheck& check) {
  const fs::path shown = root / relative;
  auto folder = open_entry_folder(root, relative);
  if (!folder) {
    if (folder.error().is(ErrorKind::not_found)) return false;
    return fail(std::move(folder.error()));
  }
  const std::string& name = folder->name;
  // The entry borrows the descriptor that folder owns, so folder must live until the removal is
  // done.
  EntryToRemove entry{folder->folder.get(), name, {}};
  if (::fstatat(entry.folder, name.c_str(), &entry.status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    return fail(io_error(errno));
  }
  // The kind is tested first, so check sees only entries of the requested kind; an empty check is
  // skipped.
  if (!is_kind(entry.status, what) || (check && !check(entry)))
    return fail(Error(ErrorKind::not_regular, shown.string() + " is not a file that may be removed"));
  if (what == RemoveWhat::tree) {
    if (!platform::remove_tree_at(entry.folder, name))
      return fail(Error(ErrorKind::io, shown.string() + " could not be removed whole"));
    return true;
  }
  // unlinkat takes a folder only with AT_REMOVEDIR, and then only an empty one; a folder with
  // contents fails and stays.
  const int flags = what == RemoveWhat::empty_folder ? AT_REMOVEDIR : 0;
  if (::unlinkat(entry.folder, name.c_str(), flags) != 0) {
    if (errno == ENOENT) return false;
    // Swapped for an entry of the other kind since its status was read.
    if (errno == EISDIR || errno == ENOTDIR)
      return fail(Error(ErrorKind::not_regular, shown.string() + " is not a file that may be removed"));
    return fail(io_error(errno));
  }
  return true;
}

std::optional<GuardedPath> no_link_place(const fs::path& path) {
  // An empty relative part leaves no entry name below the guarded folder, so the path is split at
  // its own parent instead.
  if (auto split = guarded_split(path); split && !split->relative.empty()) return split;
  const fs::path normal = path.lexically_normal();
  if (!normal.has_filename() || !normal.has_parent_path()) return std::nullopt;
  // For example, "/v/a/../n.md" gives the folder "/v" and the entry "n.md".
  return GuardedPath{normal.parent_path(), normal.filename()};
}

Result<bool> remove_guarded(const fs::path& path, RemoveWhat what, const RemoveCheck& check) {
  const auto place = no_link_place(path);
  if (!place) return fail(Error(ErrorKind::invalid_input, path.string() + " names no entry to remove"));
  return remove_beneath(place->folder, place->relative, what, check);
}

}  // namespace tavrin::utils
