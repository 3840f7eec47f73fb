/*
 * Makes the folder if needed, opens it once and runs the checks on that open descriptor, so the
 * folder checked is the folder handed back even if the path changes meanwhile. The descriptor
 * moves into the result only after the last check; an earlier return closes it.
 */
#include "platform/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavrin::platform {

PrivateFolderOpen open_private_folder(const std::filesystem::path& folder, bool close_to_others) {
  PrivateFolderOpen out;
  // EEXIST is let through: whatever already stands there is judged by the open and fstat below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    out.fault = FolderFault::cannot_make;
    out.err = errno;
    return out;
  }
  OwnedFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    out.fault = FolderFault::cannot_open;
    out.err = errno;
    return out;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    out.fault = FolderFault::not_own;
    return out;
  }
  // 077 covers every group and other bit: 0750 is caught, 0700 passes.
  if ((st.st_mode & 077) != 0) {
    if (!close_to_others) {
      out.fault = FolderFault::open_to_others;
      return out;
    }
    if (::fchmod(fd.get(), 0700) != 0) {
      out.fault = FolderFault::cannot_close;
      out.err = errno;
      return out;
    }
  }
  out.fd = std::move(fd);
  return out;
}

}  // namespace tavrin::platform
