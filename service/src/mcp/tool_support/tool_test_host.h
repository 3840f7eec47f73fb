// Test helper for tool bodies that call the service: a server record whose port lookup names a
// given port (none for 0), a tool's outcome as JSON (a protocol error under "protocol_error"),
// and a runtime that runs a body to its end.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "mcp/tool_router.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"

namespace tavrin::mcp {

inline McpToolServer server_finding_port(std::uint16_t port) {
  McpToolServer server;
  server.host.find_daemon_port = [port]() -> std::optional<std::uint16_t> {
    if (port == 0) return std::nullopt;
    return port;
  };
  return server;
}

inline nlohmann::json tool_outcome_json(const ToolOutcome& outcome) {
  if (const auto* error = std::get_if<ProtocolError>(&outcome))
    return {{"protocol_error", protocol_error_json(*error)}};
  return call_tool_result_json(std::get<CallToolResult>(outcome));
}

class ToolBodyRunner {
 public:
  explicit ToolBodyRunner(unsigned threads = 1) : rt_(threads) {}
  template <class Task>
  nlohmann::json operator()(Task task) {
    return tool_outcome_json(utils::block_on(rt_, std::move(task)));
  }

 private:
  utils::Runtime rt_;
};

}  // namespace tavrin::mcp
