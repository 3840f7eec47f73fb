/*
 * Starts programs through posix_spawn: attributes set the session and signal state, file actions
 * set up descriptors 0-2. spawn_in_own_session returns the pid and leaves the waiting to its
 * caller; start_detached builds on it, with one /dev/null descriptor for all three streams, and
 * gives the pid to the child reaper.
 */
#include "platform/session_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include "platform/child_reaper.h"

extern char** environ;

namespace tavrin::platform {

std::expected<pid_t, int> spawn_in_own_session(std::vector<std::string> argv, char* const* envp, int out,
                                               int err, int in) {
  std::vector<char*> args;
  // The pointers reach into argv's own strings, so argv must stay unchanged until posix_spawn
  // returns.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  // The two signal sets above take effect only through these flags.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  if (err >= 0) posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  // Whatever else this process holds (listening sockets, the window's connections) is not the
  // child's: it would keep them open after we are gone.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(rc);
  return pid;
}

std::expected<void, int> start_detached(std::vector<std::string> argv) {
  // The program reads and writes nothing of ours.
  const int null_device = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_device < 0) return std::unexpected(errno);
  auto started = spawn_in_own_session(std::move(argv), environ, null_device, null_device, null_device);
  ::close(null_device);
  if (!started) return std::unexpected(started.error());
  // A new session does not change the parent: once ended, the program stays a zombie until this
  // process waits for it.
  reap_when_done(*started);
  return {};
}

}  // namespace tavrin::platform
