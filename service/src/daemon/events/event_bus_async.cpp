#include "daemon/events/event_bus_async.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <atomic>
#include <memory>

#include "utils/async/park.h"

namespace tavrin::daemon {

boost::asio::awaitable<EventReceiver::Received> recv_event(EventReceiver& receiver) {
  for (;;) {
    auto got = receiver.try_recv();
    if (got.kind != EventReceiver::Received::Kind::empty) co_return got;
    // Lives in this frame, which outlives the wait; the hooks capture only plain references
    // (see park).
    std::atomic<std::uint64_t> wait_id{0};
    bool woken = co_await utils::park(
        [&receiver, &wait_id](utils::Wakeup wake) { wait_id.store(receiver.on_ready(std::move(wake))); },
        [&receiver, &wait_id] { return receiver.cancel_wait(wait_id.load()); });
    if (!woken) throw boost::system::system_error(boost::asio::error::operation_aborted);
  }
}

}  // namespace tavrin::daemon
