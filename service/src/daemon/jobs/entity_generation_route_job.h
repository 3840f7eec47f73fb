// The job behind POST /generate-entities: an entity generation run over the shared index,
// reported on the event bus as entity-generation-started, then -complete with its five counts
// or -error with the reason.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>

#include "daemon/state.h"

namespace tavrin::daemon {

// Errors: the configuration's load failure, "No active identity", "Index not initialized", or
// the run's own failure. Holds the index slot's read lock for the whole run. Never fails
// towards its caller.
boost::asio::awaitable<void> entity_generation_job(std::shared_ptr<DaemonState> state);

}  // namespace tavrin::daemon
