#include "lifetime.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace tavrin::wirrel {
namespace {

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

// A descriptor that becomes readable when `pid` ends, or -1 when the kernel offers none.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

void block_stop_signals() {
  sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopReason wait_for_stop(pid_t parent) {
  sigset_t set = stop_signals();
  int sfd = ::signalfd(-1, &set, SFD_CLOEXEC);
  const bool watch_parent = parent > 1;
  int pfd = watch_parent ? open_pidfd(parent) : -1;
  // The parent may have ended before the descriptor was opened (and its id been reused since).
  if (watch_parent && ::getppid() != parent) return StopReason::parent_gone;

  while (true) {
    pollfd fds[2];
    nfds_t n = 0;
    if (sfd >= 0) fds[n++] = {sfd, POLLIN, 0};
    if (pfd >= 0) fds[n++] = {pfd, POLLIN, 0};
    // Without a pidfd the parent is checked once a second instead.
    int timeout = watch_parent && pfd < 0 ? 1000 : -1;
    int ready = ::poll(fds, n, timeout);
    if (ready < 0 && errno != EINTR) return StopReason::signal;
    if (watch_parent && ::getppid() != parent) return StopReason::parent_gone;
    for (nfds_t i = 0; i < n && ready > 0; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (fds[i].fd == pfd) return StopReason::parent_gone;
      return StopReason::signal;
    }
  }
}

}  // namespace tavrin::wirrel
