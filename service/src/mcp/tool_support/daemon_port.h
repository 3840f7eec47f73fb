// The port of the running service of this vault, for the tools that call its routes.
#pragma once

#include <cstdint>
#include <string>

#include "mcp/tool_router.h"
#include "mcp/tool_support/registry_query.h"

namespace tavrin::mcp {

// The one answer for every way of not finding the service.
extern const std::string_view kNoDaemonForVault;

// Runs the host's lookup on a thread of its own and waits for it (a blocking HTTP client; at
// most about 5 seconds per port tried). No hook, no port, a lookup that throws or no thread to run it on all
// give kNoDaemonForVault.
ToolMessageOr<std::uint16_t> find_daemon_port_for_tool(const McpToolServer& server);

}  // namespace tavrin::mcp
