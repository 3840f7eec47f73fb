/*
 * Grants are counted in readers_ and writer_, and refused tasks stand in queue_, all under one
 * mutex. A task either takes the lock at once or parks, and release hands the lock to waiters from
 * the front of the queue.
 */
#include "utils/async/rw_lock.h"

#include <vector>

namespace tavrin::utils {

AsyncRwLock::Guard& AsyncRwLock::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    // The hold being replaced is given up first; the source is then emptied, so its destructor
    // releases nothing.
    if (lock_) lock_->release(write_);
    lock_ = std::exchange(other.lock_, nullptr);
    write_ = other.write_;
  }
  return *this;
}

AsyncRwLock::Guard::~Guard() {
  if (lock_) lock_->release(write_);
}

// The caller holds mu_, and keeps it through take(), so that no other task is granted the lock in
// between.
bool AsyncRwLock::can_take(bool write) const {
  // Nobody jumps the queue: with waiters queued, a newcomer waits behind them.
  if (!queue_.empty() || writer_) return false;
  return !write || readers_ == 0;
}

void AsyncRwLock::take(bool write) {
  if (write)
    writer_ = true;
  else
    ++readers_;
}

std::optional<AsyncRwLock::Guard> AsyncRwLock::try_read() {
  std::lock_guard lock(mu_);
  if (!can_take(false)) return std::nullopt;
  take(false);
  return Guard(this, false);
}

std::optional<AsyncRwLock::Guard> AsyncRwLock::try_write() {
  std::lock_guard lock(mu_);
  if (!can_take(true)) return std::nullopt;
  take(true);
  return Guard(this, true);
}

boost::asio::awaitable<AsyncRwLock::Guard> AsyncRwLock::read() {
  return acquire(false);
}
boost::asio::awaitable<AsyncRwLock::Guard> AsyncRwLock::write() {
  return acquire(true);
}

boost::asio::awaitable<AsyncRwLock::Guard> AsyncRwLock::acquire(bool write) {
  {
    std::lock_guard lock(mu_);
    if (can_take(write)) {
      take(write);
      co_return Guard(this, write);
    }
  }
  // The releaser takes the lock on our behalf before it wakes us.
  co_await park([this, &write](Wakeup wake) {
    std::unique_lock lock(mu_);
    // The lock may have been released since the first check; queueing without looking again could
    // leave this task with nobody to wake it.
    if (can_take(write)) {
      take(write);
      lock.unlock();
      wake();
      return;
    }
    queue_.push_back(Waiter{write, std::move(wake)});
  });
  // No disarm hook was given, so cancellation cannot end the wait and the lock is held here.
  co_return Guard(this, write);
}

void AsyncRwLock::release(bool write) {
  std::vector<Wakeup> wakes;
  {
    std::lock_guard lock(mu_);
    if (write)
      writer_ = false;
    else
      --readers_;
    // With R, R, W queued when a writer releases, both readers are granted and W stays in front
    // until readers_ is back to 0.
    while (!queue_.empty() && !writer_) {
      Waiter& next = queue_.front();
      if (next.write && readers_ > 0) break;
      take(next.write);
      wakes.push_back(std::move(next.wake));
      queue_.pop_front();
    }
  }
  // Called after mu_ is let go, because a woken task may use this lock again.
  for (auto& w : wakes) w();
}

}  // namespace tavrin::utils
