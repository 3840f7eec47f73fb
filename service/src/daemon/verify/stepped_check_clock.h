// For the browser check's tests: a clock on which time passes only when the code under test
// waits. Each wait lets the other tasks run once, then moves the clock on by the span, so
// minutes of waiting take no time at all.
#pragma once

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "daemon/verify/check_clock.h"

namespace tavrin::daemon::verify {

class SteppedCheckClock : public CheckClock {
 public:
  std::chrono::steady_clock::time_point now() override { return now_; }
  boost::asio::awaitable<void> wait(std::chrono::milliseconds span) override {
    co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
    now_ += span;
  }
  // Moves the clock on without waiting (work the code under test does "takes" this long).
  void advance(std::chrono::milliseconds span) { now_ += span; }
  std::chrono::seconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::seconds>(now_ - std::chrono::steady_clock::time_point{});
  }

 private:
  std::chrono::steady_clock::time_point now_{};
};

}  // namespace tavrin::daemon::verify
