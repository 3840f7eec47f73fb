// Stand-ins for what the `daemon` command needs from modules that are being built elsewhere:
// the run-time watch's port slot (the status module) and the registry index start-up (the
// index module). Each goes when its module lands; the call sites name them.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>

#include <boost/asio/awaitable.hpp>

#include "base/error.h"
#include "daemon/state.h"

namespace tavrin::cli::standin {

// Opens the registry index (building it when needed) and puts it in the state's slot. The index
// start-up is not in this build: the index stays closed, as in the HTTP-only start.
boost::asio::awaitable<Result<>> startup_registry_index(const std::filesystem::path& registry_dir,
                                                        daemon::DaemonState& state);

}  // namespace tavrin::cli::standin

namespace tavrin::cli {
// The port the run-time watch probes; 0 until the service has written its port file.
std::atomic<std::uint16_t>& runtime_watch_port_standin();
}  // namespace tavrin::cli
