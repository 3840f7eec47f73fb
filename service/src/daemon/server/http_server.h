// The loopback HTTP server: binds 127.0.0.1 only, serves a route table on the runtime, and
// refuses what never reaches a handler (unknown paths 404, wrong methods 405 with Allow,
// bodies over the route's limit 413, foreign Host or Origin 403, a person-only route
// called without the person's token 403). HEAD is served by GET
// without the body. Idle and slow clients are closed (see ServerOptions and ConnectionTable), and
// an event stream ends as soon as its client closes. Every request is in the in-flight register until its
// handler's response is ready.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "daemon/server/router.h"

namespace boost::asio {
class io_context;
}

namespace tavrin::daemon::server {

struct ServerOptions {
  std::chrono::milliseconds sse_ping_interval{15000};
  // Origins of our own pages that may call the API from a browser.
  std::vector<std::string> page_origins;
  // How long POST /vault-sync/now waits for the sync worker's answer.
  std::chrono::milliseconds sync_now_wait{std::chrono::seconds(280)};
  // A connection that sends nothing for this long while no request is under way is closed.
  std::chrono::milliseconds idle_limit{std::chrono::seconds(60)};
  // A request head must arrive whole within this time of its first byte.
  std::chrono::milliseconds head_read_limit{std::chrono::seconds(20)};
  // A declared request body must arrive whole within this time of its head.
  std::chrono::milliseconds body_read_limit{std::chrono::seconds(60)};
  // Open connections at most; 0: default_connection_cap(), below the open-file limit.
  std::size_t max_connections = 0;
  // Open event streams at most; 0: a quarter of the connections.
  std::size_t max_event_streams = 0;
};

// The serving task. It runs until the process ends; abort() stops accepting and serving new
// requests (for tests and tools).
class ServerTask {
 public:
  virtual ~ServerTask() = default;
  virtual void abort() = 0;
};

struct ServedApi {
  std::uint16_t port = 0;
  std::shared_ptr<ServerTask> task;
};

// Binds 127.0.0.1:`port` (0: the system picks) and serves `router` on `io`. The error carries
// the system's message when the bind fails.
Result<ServedApi> serve_router(boost::asio::io_context& io, std::shared_ptr<const Router> router,
                               std::shared_ptr<DaemonState> state, std::uint16_t port,
                               ServerOptions options = {});

// The service's API: the route table, served as above.
Result<ServedApi> serve_http_api(boost::asio::io_context& io, std::shared_ptr<DaemonState> state,
                                 std::uint16_t port, ServerOptions options = {});

}  // namespace tavrin::daemon::server
