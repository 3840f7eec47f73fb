// Bringing the registry index up inside the daemon run: open it, build it in full or catch it up,
// return half-done work to the queues, drop question rows whose notes are gone, and only then put
// it into DaemonState::registry_index. Index work runs on the blocking pool.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>

#include "base/error.h"
#include "daemon/state.h"
#include "services/registry_index/rebuild/index_builds.h"
#include "services/registry_index/rebuild/rebuild_passes.h"
#include "services/registry_index/store/registry_open.h"

namespace tavrin::daemon {

// Publishes index events through the state's emitter; safe from several threads at once.
services::IndexEvents index_events_for(const DaemonState& state);

// How the index is opened and which passes follow a full rebuild; tests replace the opener.
struct RegistryStartupOptions {
  std::function<Result<services::RegistryIndex>(const std::filesystem::path& registry_dir)> open =
      services::open_registry_index;
  services::RebuildPasses passes = services::default_rebuild_passes();
};

// Sets the start-up stage texts and writes progress lines to standard error while it runs; the
// stage is cleared however it ends. Errors (the index cannot be opened, the build or catch-up
// failed) leave the slot empty and end the daemon run.
boost::asio::awaitable<Result<>> startup_registry_index(DaemonState& state,
                                                        std::filesystem::path registry_dir,
                                                        RegistryStartupOptions options = {});

}  // namespace tavrin::daemon
