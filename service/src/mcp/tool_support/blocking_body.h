// A tool body that is plain blocking work (file reads and writes) run as the call's task, so a
// multi-threaded runtime keeps its other tasks moving meanwhile. Include where the tool table
// is filled: it brings in the blocking bridge.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "mcp/tool_router.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::mcp {

template <ToolOutcome (*Body)(const McpToolServer&)>
boost::asio::awaitable<ToolOutcome> blocking_body(const McpToolServer& server) {
  co_return utils::run_blocking([&] { return Body(server); });
}

template <class R, ToolOutcome (*Body)(const McpToolServer&, const R&)>
boost::asio::awaitable<ToolOutcome> blocking_body(const McpToolServer& server, R params) {
  co_return utils::run_blocking([&] { return Body(server, params); });
}

}  // namespace tavrin::mcp
