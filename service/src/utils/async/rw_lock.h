// An asynchronous readers-writer lock: many readers or one writer, and waiters served in the
// order they arrived (a reader that comes after a waiting writer waits behind it). Waiting
// suspends the task, never a thread. AsyncShared<T> puts a value behind such a lock.
//
// The lock must outlive every guard taken from it. Not copyable or movable.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <deque>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "utils/async/park.h"

namespace tavrin::utils {

class AsyncRwLock {
 public:
  AsyncRwLock() = default;
  AsyncRwLock(const AsyncRwLock&) = delete;
  AsyncRwLock& operator=(const AsyncRwLock&) = delete;

  // Releases its hold when destroyed. Movable, not copyable.
  class Guard {
   public:
    Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)), write_(other.write_) {}
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard();

   private:
    friend class AsyncRwLock;
    Guard(AsyncRwLock* lock, bool write) : lock_(lock), write_(write) {}
    AsyncRwLock* lock_;
    bool write_;
  };

  boost::asio::awaitable<Guard> read();
  boost::asio::awaitable<Guard> write();
  // Take the lock only when that needs no wait; none otherwise.
  std::optional<Guard> try_read();
  std::optional<Guard> try_write();

 private:
  struct Waiter {
    bool write;
    Wakeup wake;
  };
  bool can_take(bool write) const;
  void take(bool write);
  boost::asio::awaitable<Guard> acquire(bool write);
  void release(bool write);

  std::mutex mu_;
  int readers_ = 0;
  bool writer_ = false;
  std::deque<Waiter> queue_;
};

// A value behind an AsyncRwLock. Readers copy what they need and let go; writers replace or
// edit the value.
template <class T>
class AsyncShared {
 public:
  AsyncShared() = default;
  explicit AsyncShared(T value) : value_(std::move(value)) {}

  // Access to the value for as long as the guard lives.
  template <class U>
  class Locked {
   public:
    U& operator*() const { return *value_; }
    U* operator->() const { return value_; }

   private:
    friend class AsyncShared;
    Locked(AsyncRwLock::Guard guard, U* value) : guard_(std::move(guard)), value_(value) {}
    AsyncRwLock::Guard guard_;
    U* value_;
  };

  boost::asio::awaitable<Locked<const T>> read() {
    auto guard = co_await lock_.read();
    co_return Locked<const T>(std::move(guard), &value_);
  }
  boost::asio::awaitable<Locked<T>> write() {
    auto guard = co_await lock_.write();
    co_return Locked<T>(std::move(guard), &value_);
  }
  // A copy of the value, taken under the read lock.
  boost::asio::awaitable<T> get() {
    auto locked = co_await read();
    co_return *locked;
  }
  // Replaces the value under the write lock.
  boost::asio::awaitable<void> set(T value) {
    auto locked = co_await write();
    *locked = std::move(value);
  }
  // A copy when the read lock is free right now; none otherwise.
  std::optional<T> try_get() {
    auto guard = lock_.try_read();
    if (!guard) return std::nullopt;
    return value_;
  }
  // `look` applied to the value when the read lock is free right now; none otherwise. For values
  // that cannot be copied.
  template <class F>
  std::optional<std::invoke_result_t<F&, const T&>> try_with(F look) {
    auto guard = lock_.try_read();
    if (!guard) return std::nullopt;
    return look(static_cast<const T&>(value_));
  }

 private:
  AsyncRwLock lock_;
  T value_{};
};

// A slot: a lock over a value that may be absent, starting empty.
template <class T>
using AsyncSlot = AsyncShared<std::optional<T>>;

}  // namespace tavrin::utils
