/*
 * Creates folders and rewrites files named relative to a vault, refusing names or links that lead
 * out of it. Both entry points first check the name as text and then look at what is on disk,
 * since a harmless name can still pass through a link. Failures come back as io errors that begin
 * with the full path.
 */
#include "desktop/vault_file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "utils/files/atomic_write.h"
#include "utils/files/beneath.h"
#include "utils/files/io_error.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {
namespace {

// Uses one fixed wording for leaving the folder, so that refusal reads the same whichever step
// found it.
std::unexpected<Error> refused(const fs::path& shown, const Error& why) {
  if (utils::leaves_folder(why))
    return fail(ErrorKind::io, shown.string() + ": " + std::string(utils::kLeavesFolder));
  return fail(ErrorKind::io, shown.string() + ": " + why.root_cause());
}

// Judges the text alone, without touching the disk. "a/../b" is refused even though it would end
// up inside the vault.
bool plain_relative(const fs::path& relative) {
  if (relative.empty() || relative.is_absolute()) return false;
  for (const fs::path& part : relative)
    if (part == ".." || part == ".") return false;
  return true;
}

}  // namespace

// Goes down one component at a time, each opened relative to the descriptor of its parent, so an
// already checked parent is not looked up by path again.
Result<void> make_vault_folder(const fs::path& vault, const fs::path& relative) {
  const fs::path shown = vault / relative;
  if (relative.empty()) return {};
  if (!plain_relative(relative))
    return fail(ErrorKind::io, shown.string() + ": " + std::string(utils::kLeavesFolder));
  int fd = ::open(vault.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return refused(shown, utils::io_error(errno));
  utils::OwnedFd dir(fd);
  for (const fs::path& part : relative) {
    // An existing entry is accepted here whatever its type; the open below is what insists on a
    // real folder.
    if (::mkdirat(dir.get(), part.c_str(), 0777) != 0 && errno != EEXIST)
      return refused(shown, utils::io_error(errno));
    // O_NOFOLLOW: a link where a folder should be ends the walk rather than carrying it out.
    int next = ::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      // Saved because the fstatat call may overwrite errno before the original failure is
      // reported.
      const int err = errno;
      struct stat st {};
      if (::fstatat(dir.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return fail(ErrorKind::io, shown.string() + ": " + std::string(utils::kLeavesFolder));
      return refused(shown, utils::io_error(err));
    }
    dir = utils::OwnedFd(next);
  }
  return {};
}

Result<void> rewrite_vault_file(const fs::path& vault, const fs::path& relative, std::string_view contents,
                                const VaultRename& rename) {
  const fs::path path = vault / relative;
  if (!plain_relative(relative))
    return fail(ErrorKind::io, path.string() + ": " + std::string(utils::kLeavesFolder));
  // Opened only to learn whether the folder can be reached beneath the vault. A missing folder is
  // an error, not created.
  if (const fs::path folder = relative.parent_path(); !folder.empty())
    if (auto reached = utils::open_beneath(vault, folder, O_PATH | O_DIRECTORY); !reached)
      return refused(path, reached.error());
  unsigned mode = 0666;
  bool exact_mode = false;
  // lstat looks at the link itself, where stat would report its target and hide it. An existing
  // file passes on its exact permissions, so 0600 stays 0600; a new one starts from 0666.
  if (struct stat st{}; ::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode))
      return fail(ErrorKind::io, path.string() + ": " + std::string(utils::kLeavesFolder));
    if (!S_ISREG(st.st_mode)) return fail(ErrorKind::io, path.string() + ": not a regular file");
    mode = st.st_mode & 07777;
    exact_mode = true;
  }
  // An empty `rename` selects the ordinary one; passing another lets a caller replace the final
  // step.
  if (auto written = utils::detail::atomic_write_file_blocking_with(
          path, contents, mode, rename ? rename : utils::detail::rename_file, exact_mode);
      !written)
    return fail(ErrorKind::io, path.string() + ": " + written.error().to_string());
  return {};
}

}  // namespace tavrin::desktop
