/*
 * Keeps a single due time and suspends the caller on a timer until it is reached.
 */
#include "workers/periodic_interval.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tavrin::workers {

boost::asio::awaitable<void> PeriodicInterval::tick() {
  const auto now = std::chrono::steady_clock::now();
  if (!started_) {
    started_ = true;
    next_ = now + period_;
    co_return;
  }
  if (now < next_) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, next_);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
  // Counts from the planned time, not from now: with a period of 300 and ticks due at 300 and 600,
  // a caller returning at 700 gets both at once, then waits for 900.
  next_ += period_;
}

}  // namespace tavrin::workers
