#include "utils/async/park.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <optional>

namespace asio = boost::asio;
using boost::system::error_code;

namespace tavrin::utils {
namespace {

template <class Handler>
struct Parked {
  using Executor = asio::associated_executor_t<Handler, asio::any_io_executor>;
  explicit Parked(Handler h)
      : handler(std::move(h)),
        slot(asio::get_associated_cancellation_slot(*handler)),
        work(asio::make_work_guard(asio::get_associated_executor(*handler))) {}

  // Posts the handler to its executor; the work guard keeps the executor's context alive
  // until then.
  static void complete(const std::shared_ptr<Parked>& self, error_code ec) {
    auto ex = self->work.get_executor();
    asio::post(ex, [self, ec] {
      if (self->slot.is_connected()) self->slot.clear();
      auto h = std::move(*self->handler);
      self->handler.reset();
      std::move(h)(ec);
    });
    self->work.reset();
  }

  std::optional<Handler> handler;
  asio::cancellation_slot slot;
  asio::executor_work_guard<Executor> work;
};

}  // namespace

asio::awaitable<bool> park(std::move_only_function<void(Wakeup)> arm,
                           std::move_only_function<bool()> disarm) {
  auto initiate = [&arm, &disarm](auto handler) {
    using P = Parked<decltype(handler)>;
    auto parked = std::make_shared<P>(std::move(handler));
    if (disarm && parked->slot.is_connected()) {
      parked->slot.assign([parked_weak = std::weak_ptr<P>(parked),
                           disarm = std::move(disarm)](asio::cancellation_type) mutable {
        auto p = parked_weak.lock();
        if (p && disarm()) P::complete(p, asio::error::operation_aborted);
      });
    }
    // `arm` may hand the wake-up to another thread that calls it before `arm` returns; the
    // parked task can then finish and free this frame, and with it the `arm` it holds. So the
    // hook runs from a copy on this thread's stack.
    auto armed = std::move(arm);
    armed([parked] { P::complete(parked, {}); });
  };
  auto token = asio::as_tuple(asio::use_awaitable);
  auto [ec] = co_await asio::async_initiate<decltype(token), void(error_code)>(std::move(initiate), token);
  co_return !ec;
}

}  // namespace tavrin::utils
