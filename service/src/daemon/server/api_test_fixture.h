// Test helper: a fresh daemon state with the service's whole route table on a free loopback
// port, for the route tests. Each test sets its own environment (data and configuration folders,
// config.json) before start(), as the state and the routes read it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "daemon/server/http_server.h"
#include "daemon/state.h"
#include "utils/async/runtime.h"

namespace tavrin::daemon::server {

// Declare it after the runtime it serves on; call stop() in the test's TearDown.
class ApiTestServer {
 public:
  void start(utils::Runtime& rt, ServerOptions options = {}) {
    state = daemon_state_new();
    auto served = serve_http_api(rt.io(), state, 0, std::move(options));
    ASSERT_TRUE(served) << served.error().to_string();
    port = served->port;
    task_ = served->task;
  }
  void stop() {
    if (task_) task_->abort();
  }

  std::shared_ptr<DaemonState> state;
  std::uint16_t port = 0;

 private:
  std::shared_ptr<ServerTask> task_;
};

}  // namespace tavrin::daemon::server
