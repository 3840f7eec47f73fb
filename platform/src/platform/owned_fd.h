// The one owner of a descriptor and the one loop that writes a whole buffer to one, for every
// layer above: a descriptor closed on every path out, and a write that is never left half done
// by a signal or a short write.
#pragma once

#include <string_view>

namespace tavrin::platform {

// A descriptor closed when it goes (or is reset).
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& o) noexcept : fd_(o.release()) {}
  OwnedFd& operator=(OwnedFd&& o) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes what it holds (errno as the close left it) and holds nothing.
  void reset();

 private:
  int fd_ = -1;
};

// Writes all of `bytes` to the blocking descriptor `fd`, again after a signal or a short write.
// 0 once all is written, else the errno of the failure (EIO for a write that took nothing).
int write_all(int fd, std::string_view bytes);

}  // namespace tavrin::platform
