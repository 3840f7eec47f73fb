/*
 * Asks the host's hook for a port on a short-lived thread and folds each way of not getting one
 * into the same unavailable error, so callers have a single text to pass on.
 */
#include "mcp/tool_support/daemon_port.h"

#include <optional>
#include <system_error>
#include <thread>

#include "base/error.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::mcp {

const std::string_view kNoDaemonForVault =
    "No Quobel daemon answered for this vault within 5 seconds. Either Quobel is not open (start the Quobel "
    "app), or it is busy: try again in a moment. If Quobel is running for another user account, its daemon "
    "serves that account's vault and cannot be used from here.";

ToolMessageOr<std::uint16_t> find_daemon_port_for_tool(const McpToolServer& server) {
  const auto& lookup = server.host.find_daemon_port;
  if (!lookup) return fail(ErrorKind::unavailable, std::string(kNoDaemonForVault));
  std::optional<std::uint16_t> port;
  utils::run_blocking([&] {
    try {
      // An exception that leaves a thread's function ends the process, and the catch outside the
      // thread could not see it, hence one inside as well. The join comes before `port` is read,
      // so the write by reference is finished by then.
      std::thread probe([&] {
        try {
          port = lookup();
        } catch (...) {
          port.reset();
        }
      });
      probe.join();
    } catch (const std::system_error&) {
      // No thread to probe on: reported as not found, like every other way of failing.
    }
  });
  if (!port) return fail(ErrorKind::unavailable, std::string(kNoDaemonForVault));
  return *port;
}

}  // namespace tavrin::mcp
