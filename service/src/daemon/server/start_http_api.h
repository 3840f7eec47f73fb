// The daemon start-up's choice of port: with no port asked for, first the port an earlier run
// kept for its sessions (those it left running reach the API on that port alone); then,
// with no TV_CONFIG_DIR, the edition's port 21440 and, when that bind fails, once more on a port
// the system picks; otherwise exactly the port asked for (0: the system picks).
#pragma once

#include <cstdint>
#include <optional>

#include "daemon/server/http_server.h"

namespace tavrin::daemon::server {

inline constexpr std::uint16_t kDefaultServicePort = 21440;

// Errors: "Failed to start daemon HTTP server: <bind error>", or "Failed to start daemon HTTP
// server (fallback)" over the second bind error.
Result<ServedApi> start_http_api(boost::asio::io_context& io, std::shared_ptr<DaemonState> state,
                                 std::uint16_t port_option, ServerOptions options = {},
                                 std::optional<std::uint16_t> earlier_port = std::nullopt);

}  // namespace tavrin::daemon::server
