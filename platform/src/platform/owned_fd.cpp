/*
 * Closes and hands over descriptors, and writes a buffer piece by piece until it is empty or a
 * write fails.
 */
#include "platform/owned_fd.h"

#include <unistd.h>

#include <cerrno>

namespace tavrin::platform {

OwnedFd& OwnedFd::operator=(OwnedFd&& o) noexcept {
  // Without this check a self-move would close the very descriptor it should keep.
  if (this != &o) {
    reset();
    fd_ = o.release();
  }
  return *this;
}

void OwnedFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace tavrin::platform
