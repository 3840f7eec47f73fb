#include "platform/process_liveness.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavrin::platform {
namespace {

// The state letter of /proc/<pid>/stat, or 0 when it cannot be read. The command name in
// parentheses may hold blanks and parentheses, so the state is found after the last ')'.
char proc_state(std::int32_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[512];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n <= 0) return 0;
  std::string_view stat(buf, static_cast<std::size_t>(n));
  auto close_paren = stat.rfind(')');
  if (close_paren == std::string_view::npos || close_paren + 2 >= stat.size()) return 0;
  return stat[close_paren + 2];
}

}  // namespace

bool process_is_alive(std::int32_t pid) {
  if (pid <= 0) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0) {
    // EPERM: the process exists but belongs to someone we may not signal.
    return errno == EPERM;
  }
  // kill() also succeeds on a zombie: it has ended, only its exit status waits to be read.
  return proc_state(pid) != 'Z';
}

bool wait_process_end(std::int32_t pid, std::chrono::milliseconds limit) {
  if (pid <= 0) return true;
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (fd < 0) return errno == ESRCH;
  pollfd ended{fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&ended, 1, static_cast<int>(limit.count()));
  } while (ready < 0 && errno == EINTR);
  ::close(fd);
  return ready == 1;
}

}  // namespace tavrin::platform
