// The rhythm of the periodic workers: the first tick is due at once, later ticks fall every
// period after it, and ticks missed while a pass ran long come one after another until the
// schedule has caught up.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>

namespace tavrin::workers {

// The clock a schedule keeps: its reading, and a wait until a reading. Empty parts are the
// steady clock and a timer on the calling task's executor; tests give their own, so that a long
// pass takes no real time.
struct TickClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<boost::asio::awaitable<void>(std::chrono::steady_clock::time_point)> wait_until;
};

class PeriodicInterval {
 public:
  explicit PeriodicInterval(std::chrono::steady_clock::duration period, TickClock clock = {})
      : period_(period), clock_(std::move(clock)) {}
  // Waits for the next tick.
  boost::asio::awaitable<void> tick();

 private:
  std::chrono::steady_clock::duration period_;
  TickClock clock_;
  std::chrono::steady_clock::time_point next_{};
  bool started_ = false;
};

// `every`, or the whole number of seconds from 1 to `every` that `setting` (an environment
// value) gives, so a test of the running service need not wait a full period; anything else
// is ignored.
std::chrono::seconds shortened_interval(const char* setting, std::chrono::seconds every);

}  // namespace tavrin::workers
