/*
 * Takes an exclusive flock on a file beside the config and holds it until the object is destroyed.
 */
#include "utils/files/config_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavrin::utils {

ConfigFileLock::ConfigFileLock(const std::filesystem::path& config_file) {
  std::filesystem::path lock_path = config_file;
  // += extends the file name, where / would add a component: config.json becomes config.json.lock.
  lock_path += ".lock";
  fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    failure_ = lock_path.string() + ": " + std::strerror(errno);
    return;
  }
  // A signal can interrupt the wait; the call is then repeated.
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

ConfigFileLock::~ConfigFileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tavrin::utils
