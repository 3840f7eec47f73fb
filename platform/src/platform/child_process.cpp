#include "platform/child_process.h"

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

extern char** environ;

namespace tavrin::platform {

namespace {

Error os_error(int code) {
  return Error(std::strerror(code));
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    reset();
    fd_ = std::exchange(o.fd_, -1);
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Spawn attributes, file actions and the child's pipe ends, released on every path out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  std::vector<Fd> child_ends;  // closed once the child holds its own copies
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
Result<> wire_stream(SpawnSetup& s, Stream mode, int target, bool child_reads, Fd& ours) {
  if (mode == Stream::inherit) return {};
  if (mode == Stream::null_device) {
    posix_spawn_file_actions_addopen(&s.actions, target, "/dev/null", child_reads ? O_RDONLY : O_WRONLY, 0);
    return {};
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error(errno));
  Fd read_end(fds[0]), write_end(fds[1]);
  Fd& theirs = child_reads ? read_end : write_end;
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

}  // namespace

Result<ChildResult> run_child(const ChildSpec& spec) {
  if (spec.argv.empty()) return fail("no program to run");
  SpawnSetup setup;
  Fd in_pipe, out_pipe, err_pipe;
  if (auto r = wire_stream(setup, spec.in, STDIN_FILENO, true, in_pipe); !r) return fail(r.error());
  if (auto r = wire_stream(setup, spec.out, STDOUT_FILENO, false, out_pipe); !r) return fail(r.error());
  if (auto r = wire_stream(setup, spec.err, STDERR_FILENO, false, err_pipe); !r) return fail(r.error());
  if (spec.working_dir) posix_spawn_file_actions_addchdir_np(&setup.actions, spec.working_dir->c_str());

  // A group of its own lets a time limit end grandchildren too; signals start at their defaults
  // because the service blocks or handles some of them in its own threads.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_texts = spec.argv;
  std::vector<std::string> env_texts = environment_with(spec.env);
  auto argv = c_strings(argv_texts);
  auto envp = c_strings(env_texts);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), envp.data());
  setup.child_ends.clear();
  if (rc != 0) return fail(os_error(rc));
  in_pipe.reset();  // the child's standard input, when piped, is at its end at once

  for (Fd* fd : {&out_pipe, &err_pipe})
    if (fd->get() >= 0) ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);

  ChildResult result;
  std::string* sinks[2] = {&result.out, &result.err};
  Fd* pipes[2] = {&out_pipe, &err_pipe};
  const auto start = std::chrono::steady_clock::now();
  bool exited = false;
  auto over_limit = [&] {
    return spec.time_limit && std::chrono::steady_clock::now() - start > *spec.time_limit;
  };

  // Readable once the child has exited, so the wait wakes at once rather than at the next poll.
  Fd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  for (;;) {
    pollfd pfds[3];
    nfds_t n = 0;
    int which[3];
    for (int i = 0; i < 2; ++i) {
      if (pipes[i]->get() < 0) continue;
      pfds[n] = {pipes[i]->get(), POLLIN, 0};
      which[n++] = i;
    }
    if (n == 0 && exited) break;
    if (!exited && exit_fd.get() >= 0) {
      pfds[n] = {exit_fd.get(), POLLIN, 0};
      which[n++] = -1;
    }
    if (n > 0) {
      int ready = ::poll(pfds, n, static_cast<int>(spec.poll_interval.count()));
      if (ready < 0 && errno != EINTR) {
        int e = errno;
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return fail(os_error(e));
      }
      for (nfds_t i = 0; i < n && ready > 0; ++i) {
        if (pfds[i].revents == 0 || which[i] < 0) continue;
        if (!drain(pfds[i].fd, *sinks[which[i]])) pipes[which[i]]->reset();
      }
    } else {
      std::this_thread::sleep_for(spec.poll_interval);
    }
    if (!exited) {
      int status = 0;
      pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w < 0 && errno != EINTR) {
        int e = errno;
        ::kill(-pid, SIGKILL);
        return fail(os_error(e));
      }
      if (w == pid) {
        set_status(result, status);
        exited = true;
        continue;  // read what is left in the pipes
      }
    }
    if (over_limit()) {
      // Kill the whole group: a grandchild holding our pipes would otherwise outlive the limit.
      ::kill(-pid, SIGKILL);
      if (!exited) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        set_status(result, status);
      }
      result.timed_out = true;
      return result;
    }
  }
  return result;
}

}  // namespace tavrin::platform
