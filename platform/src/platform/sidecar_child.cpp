#include "platform/sidecar_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/environment.h"
#include "platform/owned_fd.h"

namespace tavrin::platform {

struct SidecarChild::State {
  std::mutex mu;
  pid_t pid = -1;
  bool reaped = false;
  int out = -1;
  int err = -1;

  ~State() {
    if (out >= 0) ::close(out);
    if (err >= 0) ::close(err);
  }
  // Callers hold `mu`.
  void kill_group() {
    if (reaped || pid <= 0) return;
    if (::killpg(pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
  }
  void reap_blocking() {
    if (reaped || pid <= 0) return;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    reaped = true;  // ended, or not ours to wait for (ECHILD): either way never signal it again
  }
};

namespace {

// The one thread every sidecar is started from. The parent-death signal follows the thread
// that forked, so that thread must not end before the process does: it is stopped and joined
// only when the process's statics go away, after main, and every sidecar then gets its signal.
class Spawner {
 public:
  static Spawner& get() {
    static Spawner spawner;
    return spawner;
  }
  ~Spawner() {
    thread_.request_stop();
    thread_.join();
  }
  Spawner(const Spawner&) = delete;
  Spawner& operator=(const Spawner&) = delete;

  // Runs `job` on the spawner's thread and waits for it; false once the spawner has stopped.
  bool run(std::function<void()> job) {
    std::packaged_task<void()> task(std::move(job));
    auto done = task.get_future();
    {
      std::lock_guard lock(mu_);
      if (thread_.get_stop_token().stop_requested()) return false;
      jobs_.push_back(std::move(task));
    }
    cv_.notify_one();
    try {
      done.get();
    } catch (const std::future_error&) {
      return false;  // dropped unrun by a spawner that stopped
    }
    return true;
  }

 private:
  Spawner() : thread_([this](std::stop_token stop) { loop(stop); }) {}
  void loop(std::stop_token stop) {
    for (;;) {
      std::packaged_task<void()> task;
      {
        std::unique_lock lock(mu_);
        if (!cv_.wait(lock, stop, [this] { return !jobs_.empty(); })) break;
        task = std::move(jobs_.front());
        jobs_.pop_front();
      }
      task();
    }
    // A caller still queued learns that nothing was started for it.
    std::lock_guard lock(mu_);
    jobs_.clear();
  }
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::deque<std::packaged_task<void()>> jobs_;
  std::jthread thread_;  // last: it is started once the queue exists
};

struct Pipe {
  OwnedFd read;
  OwnedFd write;
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = OwnedFd(fds[0]);
    write = OwnedFd(fds[1]);
    return true;
  }
};

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void exec_child(pid_t parent, int out, int err, int report, char* const* argv,
                             char* const* envp) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);  // the parent ended before the signal was armed
  if (::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) {
    int e = errno;
    (void)!::write(report, &e, sizeof e);
    ::_exit(127);
  }
  // Only 0-2 reach the program; the report pipe stays usable until the exec.
  ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
  // Signals start at their defaults: the service blocks or handles some in its own threads.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(argv[0], argv, envp);
  int e = errno;
  (void)!::write(report, &e, sizeof e);
  ::_exit(127);
}

}  // namespace

SidecarChild::SidecarChild(std::shared_ptr<State> state) : state_(std::move(state)) {}
SidecarChild::SidecarChild(SidecarChild&&) noexcept = default;
SidecarChild& SidecarChild::operator=(SidecarChild&& other) noexcept {
  if (this != &other) {
    if (state_) kill_and_wait();
    state_ = std::move(other.state_);
  }
  return *this;
}
SidecarChild::~SidecarChild() {
  if (state_) kill_and_wait();
}

Result<SidecarChild> SidecarChild::start(const SidecarSpec& spec) {
  std::vector<std::string> argv_texts{spec.program.string()};
  argv_texts.insert(argv_texts.end(), spec.args.begin(), spec.args.end());
  std::vector<std::string> env_texts = environment_with(spec.env);
  auto argv = c_strings(argv_texts);
  auto envp = c_strings(env_texts);

  Pipe out, err, report;
  const bool to_file = spec.output_fd >= 0;
  if ((!to_file && (!out.open() || !err.open())) || !report.open()) return fail(std::strerror(errno));
  const int child_out = to_file ? spec.output_fd : out.write.get();
  const int child_err = to_file ? spec.output_fd : err.write.get();

  pid_t pid = -1;
  int fork_errno = 0;
  const bool ran = Spawner::get().run([&] {
    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid == 0) exec_child(parent, child_out, child_err, report.write.get(), argv.data(), envp.data());
    if (pid < 0) fork_errno = errno;
  });
  if (!ran) return fail(ErrorKind::cancelled, "the process is ending");
  if (pid < 0) return fail(std::strerror(fork_errno));
  ::setpgid(pid, pid);  // also here, so the group exists before anyone signals it

  out.write.reset();
  err.write.reset();
  report.write.reset();
  int exec_errno = 0;
  ssize_t n;
  while ((n = ::read(report.read.get(), &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
  }
  auto state = std::make_shared<State>();
  state->pid = pid;
  if (n == static_cast<ssize_t>(sizeof exec_errno)) {
    state->reap_blocking();
    return fail(std::strerror(exec_errno));
  }
  state->out = out.read.release();
  state->err = err.read.release();
  return SidecarChild(std::move(state));
}

int SidecarChild::pid() const {
  return state_->pid;
}

int SidecarChild::take_stdout() {
  std::lock_guard lock(state_->mu);
  return std::exchange(state_->out, -1);
}

int SidecarChild::take_stderr() {
  std::lock_guard lock(state_->mu);
  return std::exchange(state_->err, -1);
}

bool SidecarChild::running() {
  std::lock_guard lock(state_->mu);
  if (state_->reaped) return false;
  int status = 0;
  pid_t r = ::waitpid(state_->pid, &status, WNOHANG);
  if (r == 0) return true;
  if (r == state_->pid || errno == ECHILD) state_->reaped = true;
  return false;
}

void SidecarChild::kill_and_wait() {
  std::lock_guard lock(state_->mu);
  state_->kill_group();
  state_->reap_blocking();
}

Result<ProcessGroupKill> SidecarChild::group_kill_on_close() {
  std::lock_guard lock(state_->mu);
  pid_t group = ::getpgid(state_->pid);
  if (group < 0) return fail(std::strerror(errno));
  if (group != state_->pid) {
    return fail("process " + std::to_string(state_->pid) + " does not lead a process group of its own");
  }
  return ProcessGroupKill(state_);
}

ProcessGroupKill::~ProcessGroupKill() {
  if (!state_) return;
  std::lock_guard lock(state_->mu);
  state_->kill_group();
}

}  // namespace tavrin::platform
