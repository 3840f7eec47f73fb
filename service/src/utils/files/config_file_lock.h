// The advisory lock that every writer of a config.json holds across processes (the service, the
// desktop application, an agent's tool server): an exclusive flock on "<file>.lock" beside it.
// Held from a read to the write that depends on it, so one writer's change is never lost under
// another's. Not movable or copyable; closing the descriptor releases the lock.
#pragma once

#include <filesystem>
#include <string>

namespace tavrin::utils {

class ConfigFileLock {
 public:
  // Blocks until the lock is held. Without a lock file (a read-only folder) nothing is held and
  // `failure` says why; writers then go ahead unordered across processes.
  explicit ConfigFileLock(const std::filesystem::path& config_file);
  ~ConfigFileLock();
  ConfigFileLock(const ConfigFileLock&) = delete;
  ConfigFileLock& operator=(const ConfigFileLock&) = delete;

  bool held() const { return fd_ >= 0; }
  // "<lock path>: <system message>" when the lock file could not be opened, else empty.
  const std::string& failure() const { return failure_; }

 private:
  int fd_ = -1;
  std::string failure_;
};

}  // namespace tavrin::utils
