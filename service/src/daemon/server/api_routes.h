// The service's route table. A route exists once its handler is built; until then the path
// answers 404 like any unknown one.
#pragma once

#include <memory>

#include "daemon/server/http_server.h"
#include "daemon/server/router.h"

namespace tavrin::daemon::server {

inline constexpr std::size_t kRecordingBodyLimit = 512 * 1024 * 1024;

// Registers the rows of the table, in the table's order.
void register_api_routes(Router& router, const ServerOptions& options);

}  // namespace tavrin::daemon::server
