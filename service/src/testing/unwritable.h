// Test helper: a file or folder that nobody may change while the guard lives, root included (the
// tests run as root, where permission bits stop nothing). It sets the file system's immutable
// flag: an immutable file cannot be replaced or renamed over, an immutable folder gains and
// loses no entries. Where the flag cannot be set (another file system, no privilege), active()
// is false and the test skips.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace tavrin::testing {

class Unwritable {
 public:
  explicit Unwritable(const std::filesystem::path& path) : path_(path) { active_ = set(true); }
  ~Unwritable() {
    if (active_) set(false);
  }
  Unwritable(const Unwritable&) = delete;
  Unwritable& operator=(const Unwritable&) = delete;
  bool active() const { return active_; }

 private:
  bool set(bool on) {
    int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }
  std::filesystem::path path_;
  bool active_ = false;
};

}  // namespace tavrin::testing
