/*
 * Holds one process-wide atomic port slot, created on first call and shared by reference.
 */
#include "cli/daemon_standins.h"

namespace tavrin::cli {
std::atomic<std::uint16_t>& runtime_watch_port_standin() {
  static std::atomic<std::uint16_t> port{0};
  return port;
}
}  // namespace tavrin::cli
