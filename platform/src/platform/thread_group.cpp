/*
 * Runs threads for one owner and ends them together, and offers two waits that a stop request cuts
 * short. One lock guards the member list and the stopped flag; stop() takes the list out under it
 * and joins after letting go, so a body still winding down can call start() or size() without a
 * deadlock.
 */
#include "platform/thread_group.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tavrin::platform {

struct ThreadGroup::Member {
  // Declared before `thread` so that it is destroyed after it: the jthread's destructor joins
  // first, and the body's last write still finds the flag alive.
  std::atomic<bool> ended{false};
  std::jthread thread;
};

ThreadGroup::ThreadGroup() = default;

ThreadGroup::~ThreadGroup() {
  stop();
}

bool ThreadGroup::start(std::move_only_function<void(std::stop_token)> body) {
  std::lock_guard hold(lock_);
  if (stopped_) return false;
  // An ended thread has only its exit left, so joining it here waits for nothing.
  std::erase_if(members_, [](const std::unique_ptr<Member>& m) { return m->ended.load(); });
  auto member = std::make_unique<Member>();
  Member* self = member.get();
  try {
    member->thread = std::jthread([body = std::move(body), self](std::stop_token stop) mutable {
      body(std::move(stop));
      self->ended = true;
    });
  } catch (const std::system_error&) {
    return false;
  }
  members_.push_back(std::move(member));
  return true;
}

void ThreadGroup::stop() {
  std::list<std::unique_ptr<Member>> members;
  {
    std::lock_guard hold(lock_);
    stopped_ = true;
    members.swap(members_);
  }
  // Every thread is told first, so they wind down side by side; the joins follow.
  for (auto& m : members) m->thread.request_stop();
  // Destroying a member joins its thread, so this returns when the last body has.
  members.clear();
}

bool ThreadGroup::resume() {
  std::lock_guard hold(lock_);
  return std::exchange(stopped_, false);
}

std::size_t ThreadGroup::size() const {
  std::lock_guard hold(lock_);
  return members_.size();
}

bool sleep_unless_stopped(std::stop_token stop, std::chrono::milliseconds time) {
  std::mutex lock;
  std::condition_variable_any woken;
  std::unique_lock hold(lock);
  woken.wait_for(hold, stop, time, [] { return false; });
  return !stop.stop_requested();
}

bool wait_readable(std::stop_token stop, int fd, std::optional<std::chrono::milliseconds> limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = limit ? std::optional(Clock::now() + *limit) : std::nullopt;
  // The stop callback wakes the poll through this; without one the stop is seen within a slice.
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::optional<std::stop_callback<std::function<void()>>> wake_up;
  if (wake >= 0)
    wake_up.emplace(stop, std::function<void()>([wake] {
                      const std::uint64_t one = 1;
                      (void)!::write(wake, &one, sizeof one);
                    }));
  bool ready = false;
  while (!stop.stop_requested()) {
    int timeout = wake >= 0 ? -1 : 100;
    if (deadline) {
      // Rounded up: with 0.4 ms left, rounding down would poll with 0 and spin until the deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      const int bounded = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left));
      // Without an eventfd, a limit of 250 ms is waited in slices of about 100, 100 and 50.
      timeout = timeout < 0 ? bounded : std::min(timeout, bounded);
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int n = ::poll(fds, wake >= 0 ? 2 : 1, timeout);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0 && fds[0].revents != 0) {
      ready = true;
      break;
    }
    if (n < 0 || (deadline && Clock::now() >= *deadline)) break;
  }
  // Must come before the close: destroying the callback waits for one running on another thread,
  // so its write cannot reach a descriptor that is closed or already reused.
  wake_up.reset();
  if (wake >= 0) ::close(wake);
  return ready && !stop.stop_requested();
}

}  // namespace tavrin::platform
