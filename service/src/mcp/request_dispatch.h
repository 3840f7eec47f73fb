// What the server answers to each request method, and the handling of notifications. A
// `tools/call` finds its tool by one exact-byte lookup and hands the call to the tool's route.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>
#include <variant>

#include "mcp/tool_router.h"

namespace tavrin::mcp {

using RequestAnswer = std::variant<nlohmann::json, ProtocolError>;

// The answer to one request: its result object or its JSON-RPC error. `initialize` answers the
// server information with the server's own version; the connection sets the negotiated one.
boost::asio::awaitable<RequestAnswer> dispatch_mcp_request(const McpToolServer& server, std::string method,
                                                           nlohmann::json params, RequestContext context);

// A notification from the client; nothing is answered.
void handle_mcp_notification(std::string_view method);

}  // namespace tavrin::mcp
