// The rhythm of the periodic workers: the first tick is due at once, later ticks fall every
// period after it, and ticks missed while a pass ran long come one after another until the
// schedule has caught up.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>

namespace tavrin::workers {

class PeriodicInterval {
 public:
  explicit PeriodicInterval(std::chrono::steady_clock::duration period) : period_(period) {}
  // Waits for the next tick on the calling task's executor.
  boost::asio::awaitable<void> tick();

 private:
  std::chrono::steady_clock::duration period_;
  std::chrono::steady_clock::time_point next_{};
  bool started_ = false;
};

}  // namespace tavrin::workers
