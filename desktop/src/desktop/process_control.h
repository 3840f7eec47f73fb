// Facts about other processes read from /proc, and a handle that stays with one process even if
// its id is reused, for the copies of the application and the service it holds.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/session_spawn.h"

namespace tavrin::desktop {

// The executable of `pid` and whether it was replaced or removed while running; none when
// /proc does not tell (the process is gone or not ours to read).
std::optional<std::pair<std::filesystem::path, bool>> process_image(std::uint32_t pid);
// Start time of `pid` in seconds since 1970.
std::optional<std::int64_t> process_started_at(std::uint32_t pid);
std::optional<uid_t> process_uid(std::uint32_t pid);

// Programs started in a session of their own (the service, vault windows, the terminal window).
using platform::spawn_in_own_session;

// A pidfd on one process. Not copyable.
class ProcessHandle {
 public:
  explicit ProcessHandle(std::uint32_t pid);
  ~ProcessHandle();
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  bool valid() const { return fd_ >= 0; }
  // True when it ended within `ms` milliseconds, or cannot be watched (it counts as gone).
  bool wait_exit_ms(int ms) const;
  bool wait_exit(int seconds) const { return wait_exit_ms(seconds * 1000); }
  // False when the signal could not be sent (the error is in errno).
  bool signal(int sig) const;

 private:
  int fd_;
};

}  // namespace tavrin::desktop
