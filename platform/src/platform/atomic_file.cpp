#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/owned_fd.h"

namespace tavrin::platform {

int write_new_file_at(int folder_fd, const char* name, std::string_view contents, const NewFile& how) {
  OwnedFd file(::openat(folder_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, how.mode));
  if (!file) return errno;
  int err = 0;
  if (how.exact_mode && ::fchmod(file.get(), how.mode) != 0) err = errno;
  if (err == 0) err = write_all(file.get(), contents);
  // Flushed before it is put anywhere, so a crash never leaves an empty or partial file behind
  // the name it is renamed to.
  if (err == 0 && how.sync && ::fsync(file.get()) != 0) err = errno;
  if (::close(file.release()) != 0 && err == 0) err = errno;
  if (err != 0) ::unlinkat(folder_fd, name, 0);
  return err;
}

int write_file_atomically_at(int folder_fd, const char* name, const char* temporary,
                             std::string_view contents, const NewFile& how, Put put, bool* placed) {
  if (placed) *placed = false;
  if (const int err = write_new_file_at(folder_fd, temporary, contents, how); err != 0) return err;
  bool in_place = true;
  if (put == Put::replace) {
    if (::renameat(folder_fd, temporary, folder_fd, name) != 0) {
      const int err = errno;
      ::unlinkat(folder_fd, temporary, 0);
      return err;
    }
  } else {
    // A link fails where the name is taken, whatever took it: the first file stays.
    if (::linkat(folder_fd, temporary, folder_fd, name, 0) != 0) {
      const int err = errno;
      ::unlinkat(folder_fd, temporary, 0);
      if (err != EEXIST) return err;
      in_place = false;
    } else {
      ::unlinkat(folder_fd, temporary, 0);
    }
  }
  if (placed) *placed = in_place;
  // The rename itself made durable.
  if (how.sync && ::fsync(folder_fd) != 0) return errno;
  return 0;
}

}  // namespace tavrin::platform
