#include "platform/child_process.h"
#include "platform/program_lookup.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include "platform/environment.h"
#include "platform/owned_fd.h"

extern char** environ;

namespace tavrin::platform {

namespace {

Error os_error(int code) {
  return Error(std::strerror(code));
}

// Spawn attributes, file actions and the child's pipe ends, released on every path out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  std::vector<OwnedFd> child_ends;  // closed once the child holds its own copies
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Wires one standard stream; `ours` receives our end when the stream is piped.
Result<> wire_stream(SpawnSetup& s, Stream mode, int target, bool child_reads, OwnedFd& ours) {
  if (mode == Stream::inherit) return {};
  if (mode == Stream::null_device) {
    posix_spawn_file_actions_addopen(&s.actions, target, "/dev/null", child_reads ? O_RDONLY : O_WRONLY, 0);
    return {};
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error(errno));
  OwnedFd read_end(fds[0]), write_end(fds[1]);
  OwnedFd& theirs = child_reads ? read_end : write_end;
  // dup2 clears close-on-exec on the target, so only the child's copy survives the exec.
  posix_spawn_file_actions_adddup2(&s.actions, theirs.get(), target);
  ours = child_reads ? std::move(write_end) : std::move(read_end);
  s.child_ends.push_back(std::move(theirs));
  return {};
}

// Reads what is available on `fd` into `sink`; false once the pipe is at its end or failed.
bool drain(int fd, std::string& sink) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      sink.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;  // end of pipe, or a read error: keep what was read
  }
}

void set_status(ChildResult& r, int status) {
  if (WIFEXITED(status)) {
    r.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
  }
}

// A group of its own lets a time limit end grandchildren too; signals start at their defaults
// because the service blocks or handles some of them in its own threads.
void start_in_own_group(SpawnSetup& setup) {
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

// Starts the program with the request's arguments and environment. The child's pipe ends are closed
// here whether or not it started.
Result<pid_t> spawn(const ChildSpec& spec, SpawnSetup& setup) {
  std::vector<std::string> argv_texts = spec.argv;
  std::vector<std::string> env_texts = environment_with(spec.env);
  auto argv = c_strings(argv_texts);
  auto envp = c_strings(env_texts);
  // A bare name is never looked up on PATH: a round can put a program of its own there.
  std::string program = spec.argv.front();
  if (program.find('/') == std::string::npos) {
    const auto trusted = find_trusted_program(program);
    if (!trusted) {
      setup.child_ends.clear();
      return fail(os_error(ENOENT));
    }
    program = trusted->string();
  }
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  setup.child_ends.clear();
  if (rc != 0) return fail(os_error(rc));
  return pid;
}

// Watches a started child: reads its piped output as it comes and reaps it, until it has exited
// and both pipes are at their end, or the time limit ends the whole group.
class ChildWatch {
 public:
  ChildWatch(const ChildSpec& spec, pid_t pid, OwnedFd in_pipe, OwnedFd out_pipe, OwnedFd err_pipe)
      : spec_(spec),
        pid_(pid),
        in_(std::move(in_pipe)),
        pipes_{std::move(out_pipe), std::move(err_pipe)},
        // Readable once the child has exited, so the wait wakes at once rather than at the next poll.
        exit_fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {
    for (OwnedFd& fd : pipes_)
      if (fd.get() >= 0) ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
    if (in_.get() >= 0) {
      ::fcntl(in_.get(), F_SETFL, ::fcntl(in_.get(), F_GETFL) | O_NONBLOCK);
      if (spec_.input.empty()) in_.reset();
    }
  }

  Result<ChildResult> run() {
    for (;;) {
      auto waiting = poll_once();
      if (!waiting) return fail(waiting.error());
      if (!*waiting) break;
      if (!exited_) {
        auto reaped = try_reap();
        if (!reaped) return fail(reaped.error());
        if (*reaped) continue;  // read what is left in the pipes
      }
      if (over_limit()) return end_over_limit();
    }
    return std::move(result_);
  }

 private:
  // One wait for output or the exit (or one poll interval when there is nothing to wait on),
  // draining what is ready. False once the child has exited and both pipes are at their end.
  Result<bool> poll_once() {
    pollfd pfds[4];
    nfds_t n = 0;
    int which[4];
    if (in_.get() >= 0) {
      pfds[n] = {in_.get(), POLLOUT, 0};
      which[n++] = 2;
    }
    for (int i = 0; i < 2; ++i) {
      if (pipes_[i].get() < 0) continue;
      pfds[n] = {pipes_[i].get(), POLLIN, 0};
      which[n++] = i;
    }
    if (exited_ && n == (in_.get() >= 0 ? 1u : 0u)) {
      in_.reset();  // the child is gone: nobody left to read the rest
      return false;
    }
    if (!exited_ && exit_fd_.get() >= 0) {
      pfds[n] = {exit_fd_.get(), POLLIN, 0};
      which[n++] = -1;
    }
    if (n == 0) {
      std::this_thread::sleep_for(spec_.poll_interval);
      return true;
    }
    int ready = ::poll(pfds, n, static_cast<int>(spec_.poll_interval.count()));
    if (ready < 0 && errno != EINTR) {
      int e = errno;
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      return fail(os_error(e));
    }
    std::string* sinks[2] = {&result_.out, &result_.err};
    for (nfds_t i = 0; i < n && ready > 0; ++i) {
      if (pfds[i].revents == 0 || which[i] < 0) continue;
      if (which[i] == 2) {
        feed_input();
        continue;
      }
      if (!drain(pfds[i].fd, *sinks[which[i]])) pipes_[which[i]].reset();
    }
    return true;
  }

  // Writes what the pipe takes of the rest of the input; closes it when all is written or the
  // child closed its end. SIGPIPE is held back on this thread so a child that stops reading
  // cannot end the process.
  void feed_input() {
    sigset_t pipe_only, before;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
    const std::string& input = spec_.input;
    ssize_t n = ::write(in_.get(), input.data() + written_, input.size() - written_);
    if (n > 0) written_ += static_cast<std::size_t>(n);
    if (n < 0 && errno == EPIPE) {
      timespec zero{0, 0};
      sigtimedwait(&pipe_only, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (written_ == input.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) in_.reset();
  }

  // Reaps the child without waiting; true when it has just exited.
  Result<bool> try_reap() {
    int status = 0;
    pid_t w = ::waitpid(pid_, &status, WNOHANG);
    if (w < 0 && errno != EINTR) {
      int e = errno;
      ::kill(-pid_, SIGKILL);
      return fail(os_error(e));
    }
    if (w != pid_) return false;
    set_status(result_, status);
    exited_ = true;
    return true;
  }

  bool over_limit() const {
    return spec_.time_limit && std::chrono::steady_clock::now() - start_ > *spec_.time_limit;
  }

  // Kills the whole group: a grandchild holding our pipes would otherwise outlive the limit.
  ChildResult end_over_limit() {
    ::kill(-pid_, SIGKILL);
    if (!exited_) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      set_status(result_, status);
    }
    result_.timed_out = true;
    return std::move(result_);
  }

  const ChildSpec& spec_;
  const pid_t pid_;
  OwnedFd in_;
  std::size_t written_ = 0;
  OwnedFd pipes_[2];  // standard output, standard error
  OwnedFd exit_fd_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  bool exited_ = false;
  ChildResult result_;
};

}  // namespace

Result<ChildResult> run_child(const ChildSpec& spec) {
  if (spec.argv.empty()) return fail("no program to run");
  SpawnSetup setup;
  OwnedFd in_pipe, out_pipe, err_pipe;
  if (auto r = wire_stream(setup, spec.in, STDIN_FILENO, true, in_pipe); !r) return fail(r.error());
  if (auto r = wire_stream(setup, spec.out, STDOUT_FILENO, false, out_pipe); !r) return fail(r.error());
  if (auto r = wire_stream(setup, spec.err, STDERR_FILENO, false, err_pipe); !r) return fail(r.error());
  if (spec.working_dir) posix_spawn_file_actions_addchdir_np(&setup.actions, spec.working_dir->c_str());
  // Only 0-2 reach the child: a descriptor opened without close-on-exec elsewhere in the process
  // (a listening socket, say) would otherwise outlive us in it.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  start_in_own_group(setup);

  auto pid = spawn(spec, setup);
  if (!pid) return fail(pid.error());
  return ChildWatch(spec, *pid, std::move(in_pipe), std::move(out_pipe), std::move(err_pipe)).run();
}

}  // namespace tavrin::platform
