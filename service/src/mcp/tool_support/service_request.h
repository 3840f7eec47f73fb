// One request of a tool body to the running service (or to the desktop application) on this
// machine: a fresh connection, a JSON body when there is one, and the 30-second limit of every
// such call.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "mcp/tool_router.h"
#include "utils/web/loopback_client.h"

namespace tavrin::mcp {

inline constexpr std::chrono::seconds kToolRequestLimit{30};

// "http://127.0.0.1:<port><target>": the address the tools' messages name.
std::string loopback_address(std::uint16_t port, std::string_view target);

// Sends `method target` to 127.0.0.1:`port`, the whole exchange within `limit`. Fails only when
// no reply head arrived (the transport's error); a body that then breaks off is the answer's
// `body_error`.
boost::asio::awaitable<Result<utils::LoopbackAnswer>> tool_loopback_exchange(
    std::uint16_t port, std::string method, std::string target, std::optional<std::string> json_body,
    std::chrono::milliseconds limit = kToolRequestLimit);

// A reply's body as the tools' messages show it: empty when it broke off.
std::string loopback_body_text(const utils::LoopbackAnswer& answer);

// The refusal in a relayed reply of the service: when the body is a JSON object whose `ok` is
// false, its `error` text, or the whole body when it has none; nothing for any other body. A tool
// that passes a service's reply on answers a refusal as a failed result, never as a success.
std::optional<std::string> service_refusal(std::string_view body);

// POSTs to `target` of the running service of this vault and answers the body text of a 2xx
// reply. Otherwise -32603: the port lookup's message, "Daemon not reachable at <address>:
// <cause> — is the app running?", or "Daemon returned <status and reason> for <target>: <body>".
boost::asio::awaitable<std::expected<std::string, ProtocolError>> post_to_service(
    const McpToolServer& server, std::string target, std::optional<std::string> json_body);
// The same for a tool body that runs as blocking work.
std::expected<std::string, ProtocolError> post_to_service_blocking(
    const McpToolServer& server, std::string_view target, const std::optional<std::string>& json_body);

}  // namespace tavrin::mcp
