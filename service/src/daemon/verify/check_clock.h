// The browser check's sense of time: its install waits and its session watch read the clock and
// pause through this, so tests can run minutes of waiting on a clock of their own.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>

namespace tavrin::daemon::verify {

class CheckClock {
 public:
  virtual ~CheckClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual boost::asio::awaitable<void> wait(std::chrono::milliseconds span) = 0;
};

// The steady clock and real timers; one for the process.
CheckClock& steady_check_clock();

}  // namespace tavrin::daemon::verify
