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

namespace tavrin::desktop {

// The executable of `pid` and whether it was replaced or removed while running; none when
// /proc does not tell (the process is gone or not ours to read).
std::optional<std::pair<std::filesystem::path, bool>> process_image(std::uint32_t pid);
// Start time of `pid` in seconds since 1970.
std::optional<std::int64_t> process_started_at(std::uint32_t pid);
std::optional<uid_t> process_uid(std::uint32_t pid);

// Starts `argv` (argv[0] the program's path) in a session of its own, with default signal
// handling and nothing blocked, so the program outlives this process's terminal and signals.
// It holds descriptors 0-2 only: `out` and `err` (when not -1) become its standard output and
// error, and every other descriptor is closed in it. The error number when it cannot be started.
std::expected<pid_t, int> spawn_in_own_session(std::vector<std::string> argv, char* const* envp, int out = -1,
                                               int err = -1);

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
