/*
 * One background thread sleeps until the earliest armed deadline, shuts down the sockets whose
 * time has passed, and sleeps again; arming wakes it to reconsider.
 */
#include "read_deadlines.h"

#include <sys/socket.h>

#include <algorithm>

namespace tavrin::wirrel {

// `thread_` is the last member declared, so the mutex, map and flag exist before run() uses them.
ReadDeadlines::ReadDeadlines() : thread_([this] { run(); }) {}

ReadDeadlines::~ReadDeadlines() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

ReadDeadlines::Armed ReadDeadlines::arm(int fd, Clock::duration limit) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mu_);
    // Keyed by a fresh id, not by `fd`, since descriptor numbers are reused.
    id = next_id_++;
    armed_.emplace(id, Entry{Clock::now() + limit, fd});
  }
  cv_.notify_all();
  return Armed(*this, id);
}

// No wake-up is needed: at worst the thread wakes at the old deadline and finds nothing due.
// Erasing an entry that already expired does nothing.
void ReadDeadlines::disarm(std::uint64_t id) {
  std::lock_guard lock(mu_);
  armed_.erase(id);
}

void ReadDeadlines::run() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    const auto now = Clock::now();
    auto next = Clock::time_point::max();
    for (auto it = armed_.begin(); it != armed_.end();) {
      if (it->second.deadline <= now) {
        // Under the lock: the owner cannot close the socket (and the number be reused) meanwhile.
        ::shutdown(it->second.fd, SHUT_RDWR);
        it = armed_.erase(it);
      } else {
        next = std::min(next, it->second.deadline);
        ++it;
      }
    }
    if (next == Clock::time_point::max())
      cv_.wait(lock);
    else
      cv_.wait_until(lock, next);
  }
}

}  // namespace tavrin::wirrel
