// The job behind POST /index/rebuild: a guarded full rebuild of the shared index, reported on the
// event bus as index-rebuild-started, -progress (0..100), -complete or -error.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>

#include "daemon/state.h"
#include "services/registry_index/rebuild/rebuild_passes.h"

namespace tavrin::daemon {

// Holds the index slot's read lock until it ends; the rebuild runs on the blocking pool. Reports
// only through events; never fails towards its caller.
boost::asio::awaitable<void> index_rebuild_job(
    std::shared_ptr<DaemonState> state, services::RebuildPasses passes = services::default_rebuild_passes());

}  // namespace tavrin::daemon
