// The daemon start-up's choice of port: with no port asked for and no TV_CONFIG_DIR, the
// edition's port 21440 first and, when that bind fails, once more on a port the system picks;
// otherwise exactly the port asked for (0: the system picks).
#pragma once

#include <cstdint>

#include "daemon/server/http_server.h"

namespace tavrin::daemon::server {

inline constexpr std::uint16_t kDefaultServicePort = 21440;

// Errors: "Failed to start daemon HTTP server: <bind error>", or "Failed to start daemon HTTP
// server (fallback)" over the second bind error.
Result<ServedApi> start_http_api(boost::asio::io_context& io, std::shared_ptr<DaemonState> state,
                                 std::uint16_t port_option, ServerOptions options = {});

}  // namespace tavrin::daemon::server
