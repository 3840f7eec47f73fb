// Waiting for the next event of a receiver from a task.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "daemon/events/event_bus.h"

namespace tavrin::daemon {

// The next receive result that is not empty: a message, a lag notice or closed. Cancelling
// the waiting task (a timer race, a dropped connection) ends the wait and throws
// operation_aborted like any Asio wait; a task that races the wait against another operation
// must run on a strand, as Asio asks of every cancellable operation.
boost::asio::awaitable<EventReceiver::Received> recv_event(EventReceiver& receiver);

}  // namespace tavrin::daemon
