/*
 * Passes wake-ups between tasks through a queue and one permit, both guarded by a mutex that is
 * released before a wake-up is called.
 */
#include "utils/async/notify.h"

namespace tavrin::utils {

void AsyncNotify::notify_one() {
  Wakeup wake;
  {
    std::lock_guard lock(mu_);
    if (waiters_.empty()) {
      permit_ = true;
      return;
    }
    wake = std::move(waiters_.front());
    waiters_.pop_front();
  }
  wake();
}

void AsyncNotify::notify_waiters() {
  std::deque<Wakeup> wakes;
  {
    std::lock_guard lock(mu_);
    wakes.swap(waiters_);
  }
  for (auto& w : wakes) w();
}

boost::asio::awaitable<void> AsyncNotify::notified() {
  {
    std::lock_guard lock(mu_);
    if (permit_) {
      permit_ = false;
      co_return;
    }
  }
  co_await park([this](Wakeup wake) {
    std::unique_lock lock(mu_);
    // Checked again because a notify_one since the first check found no waiter and left its
    // permit.
    if (permit_) {
      permit_ = false;
      lock.unlock();
      wake();
      return;
    }
    waiters_.push_back(std::move(wake));
  });
}

}  // namespace tavrin::utils
