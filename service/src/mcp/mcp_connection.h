// One MCP connection: JSON-RPC 2.0, one compact message per line, over a transport. Each request
// runs as a task of its own (a tool call's only after the reading loop has moved on) and its
// response goes out whole, under one lock, when it is done, so a slow call never holds up the
// requests behind it. At most 8 tool calls run at once (the others wait their turn while pings
// and lists are still answered), and at most 64 messages are in hand unanswered; further input
// waits unread.
// The connection ends when the input ends, after the calls in flight have answered.
//
// Errors the connection makes itself: -32700 (id null) for a line that is not JSON or is longer
// than 16 MiB, -32600 for a message that is no valid request (an empty batch included). A batch
// gets one array of its requests' responses.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <memory>
#include <optional>

#include "mcp/mcp_transport.h"
#include "mcp/tool_router.h"

namespace tavrin::mcp {

inline constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxCallsInFlight = 64;
inline constexpr std::size_t kMaxToolCallsRunning = 8;

// What the connection learnt from the client's first `initialize`.
struct McpClientInfo {
  nlohmann::json client_info;
  nlohmann::json capabilities;
  std::string protocol_version;
};

// Serves `server` over `transport` until the input ends. `client` (optional) receives the first
// `initialize`'s client information, for tests and logs.
boost::asio::awaitable<void> serve_mcp_connection(
    std::shared_ptr<const McpToolServer> server, McpTransport& transport,
    std::shared_ptr<std::optional<McpClientInfo>> client = nullptr);

// The same, keeping the transport alive for as long as the connection runs: for a server that
// runs as a task of its own.
boost::asio::awaitable<void> serve_mcp_owned(std::shared_ptr<const McpToolServer> server,
                                             std::unique_ptr<McpTransport> transport);

}  // namespace tavrin::mcp
