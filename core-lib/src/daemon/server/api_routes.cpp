/*
 * Builds the route table, with the progress stream and the status routes, and hands it to the
 * server.
 */
#include "daemon/server/api_routes.h"

#include "daemon/server/event_stream.h"
#include "daemon/server/status_routes.h"

namespace tavrin::daemon::server {

void register_api_routes(Router& router, const ServerOptions& options) {
  router.get("/progress", progress_handler(options.sse_ping_interval));
  register_status_routes(router);
}

Result<ServedApi> serve_http_api(boost::asio::io_context& io, std::shared_ptr<DaemonState> state,
                                 std::uint16_t port, ServerOptions options) {
  auto router = std::make_shared<Router>();
  // Routes must be registered before the next line, which moves both the router and the options
  // away.
  register_api_routes(*router, options);
  return serve_router(io, std::move(router), std::move(state), port, std::move(options));
}

}  // namespace tavrin::daemon::server
