// Stand-in for what the `daemon` command needs from a module being built elsewhere: the run-time
// watch's port slot (the status module). It goes when that module lands.
#pragma once

#include <atomic>
#include <cstdint>

namespace tavrin::cli {
// The port the run-time watch probes; 0 until the service has written its port file.
std::atomic<std::uint16_t>& runtime_watch_port_standin();
}  // namespace tavrin::cli
