// A wake-up notification between tasks. notify_one wakes the longest-waiting task, or, when
// none waits, leaves one permit that the next notified() takes at once; notify_waiters wakes
// every task waiting now and leaves no permit. Not copyable or movable.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <deque>
#include <mutex>

#include "utils/async/park.h"

namespace tavrin::utils {

class AsyncNotify {
 public:
  AsyncNotify() = default;
  AsyncNotify(const AsyncNotify&) = delete;
  AsyncNotify& operator=(const AsyncNotify&) = delete;

  void notify_one();
  void notify_waiters();
  boost::asio::awaitable<void> notified();

 private:
  std::mutex mu_;
  bool permit_ = false;
  std::deque<Wakeup> waiters_;
};

}  // namespace tavrin::utils
