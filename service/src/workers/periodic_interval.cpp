#include "workers/periodic_interval.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <charconv>
#include <string_view>

namespace tavrin::workers {

boost::asio::awaitable<void> PeriodicInterval::tick() {
  const auto now = clock_.now ? clock_.now() : std::chrono::steady_clock::now();
  if (!started_) {
    started_ = true;
    next_ = now + period_;
    co_return;
  }
  if (now < next_) {
    if (clock_.wait_until) {
      co_await clock_.wait_until(next_);
    } else {
      boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, next_);
      co_await timer.async_wait(boost::asio::use_awaitable);
    }
  }
  next_ += period_;
}

std::chrono::seconds shortened_interval(const char* setting, std::chrono::seconds every) {
  if (!setting || !*setting) return every;
  long long seconds = 0;
  const std::string_view text(setting);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (ec != std::errc() || end != text.data() + text.size() || seconds < 1 || seconds > every.count())
    return every;
  return std::chrono::seconds(seconds);
}

}  // namespace tavrin::workers
