/*
 * Collects the exit of children on one background thread. `add` queues a child under the lock and
 * signals an eventfd; the loop moves the queue into a list only it touches, reaps what has ended,
 * runs the callbacks, and sleeps in poll until a child's descriptor or the eventfd turns readable.
 */
#include "platform/child_reaper.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace tavrin::platform {
namespace {

// Debian 12's <sys/pidfd.h> declares pidfd_open without C linkage, so the call goes direct.
int open_pidfd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// True once `pid` has been reaped, or is no child of ours to reap.
bool reaped(pid_t pid) {
  for (;;) {
    const pid_t got = ::waitpid(pid, nullptr, WNOHANG);
    if (got < 0 && errno == EINTR) continue;
    // waitpid gives 0 only while the child still runs; an error such as ECHILD also ends the
    // watch, so a pid that cannot be waited for does not stay listed.
    return got != 0;
  }
}

class Reaper {
 public:
  Reaper() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Reaper() {
    {
      std::lock_guard hold(lock_);
      // From here on `add` neither queues nor starts a thread, so `thread_` can be used below
      // without the lock.
      closed_ = true;
    }
    thread_.request_stop();
    // The stop request does not wake a poll that has no time limit; this does.
    poke();
    if (thread_.joinable()) thread_.join();
    if (wake_ >= 0) ::close(wake_);
  }
  Reaper(const Reaper&) = delete;
  Reaper& operator=(const Reaper&) = delete;

  void add(pid_t pid, std::function<void()> then) {
    {
      std::lock_guard hold(lock_);
      if (closed_) return;
      handed_.push_back({pid, std::move(then)});
      if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { loop(stop); });
    }
    poke();
  }

 private:
  struct Handed {
    pid_t pid;
    std::function<void()> then;
  };
  struct Child {
    pid_t pid;
    int fd;  // -1 when the kernel gave no process descriptor: looked at each second
    std::function<void()> then;
  };

  void poke() {
    if (wake_ < 0) return;
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }

  void take_handed(std::vector<Child>& children) {
    std::vector<Handed> handed;
    {
      std::lock_guard hold(lock_);
      handed.swap(handed_);
    }
    for (Handed& h : handed) children.push_back({h.pid, open_pidfd(h.pid), std::move(h.then)});
  }

  void loop(std::stop_token stop) {
    std::vector<Child> children;
    while (!stop.stop_requested()) {
      // A child that ends between this round's check and the poll leaves its descriptor readable,
      // so the poll returns at once.
      take_handed(children);
      std::erase_if(children, [](const Child& c) {
        if (!reaped(c.pid)) return false;
        if (c.fd >= 0) ::close(c.fd);
        // Runs without the lock, so it may hand over another child; a slow callback delays the
        // reaping of the others.
        if (c.then) c.then();
        return true;
      });
      std::vector<pollfd> fds;
      bool sweep = wake_ < 0;
      if (wake_ >= 0) fds.push_back({wake_, POLLIN, 0});
      for (const Child& c : children) {
        if (c.fd >= 0)
          fds.push_back({c.fd, POLLIN, 0});
        else
          sweep = true;
      }
      if (::poll(fds.data(), fds.size(), sweep ? 1000 : -1) < 0 && errno != EINTR) break;
      if (wake_ >= 0) {
        std::uint64_t count = 0;
        (void)!::read(wake_, &count, sizeof count);
      }
    }
    for (const Child& c : children)
      if (c.fd >= 0) ::close(c.fd);
  }

  const int wake_;
  std::mutex lock_;
  bool closed_ = false;
  std::vector<Handed> handed_;
  std::jthread thread_;
};

Reaper& reaper() {
  static Reaper one;
  return one;
}

}  // namespace

void reap_when_done(pid_t pid, std::function<void()> reaped) {
  // waitpid reads -1 as any child and 0 as any in our process group, so such values would take
  // exits that others wait for.
  if (pid > 0) reaper().add(pid, std::move(reaped));
}

}  // namespace tavrin::platform
