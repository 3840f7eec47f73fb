/*
 * Supplies the real-time CheckClock, whose waits suspend the calling coroutine on an asio timer
 * instead of blocking its thread.
 */
#include "daemon/verify/check_clock.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace asio = boost::asio;

namespace tavrin::daemon::verify {
namespace {

class SteadyCheckClock : public CheckClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  asio::awaitable<void> wait(std::chrono::milliseconds span) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, span);
    // With as_tuple a timer error comes back as a value and is ignored, so it ends the wait
    // without throwing.
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  }
};

}  // namespace

CheckClock& steady_check_clock() {
  static SteadyCheckClock clock;
  return clock;
}

}  // namespace tavrin::daemon::verify
