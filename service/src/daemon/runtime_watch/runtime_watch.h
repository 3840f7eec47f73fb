// The run-time watch: a plain thread, outside the asynchronous runtime, that logs when the
// runtime stops running tasks (a heartbeat task stops stamping) or the service's own /status
// stops answering, each time with the HTTP requests then in flight. It only logs.
//
// The service calls start_runtime_watch once its runtime exists and set_runtime_watch_port once
// daemon.port is written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "daemon/runtime_watch/watch_logic.h"

namespace boost::asio {
class io_context;
}

namespace tavrin::daemon {

// Starts the process's watch on `io`'s runtime: the heartbeat task and the "runtime-watch"
// thread, both for the life of the process. Later calls do nothing.
void start_runtime_watch(boost::asio::io_context& io);

// Lets the process's watch probe /status on `port` (no probes while it is 0).
void set_runtime_watch_port(std::uint16_t port);

// One GET /status over a raw TCP connection to 127.0.0.1:`port`: none when the answer starts
// "HTTP/1.1 200", else the failure's detail ("connect: ...", "write: ...", "read: ...",
// "answered \"HTTP/1.1 404\"").
std::optional<std::string> probe_status_raw(std::uint16_t port, std::chrono::milliseconds timeout);

// A watch with its own heartbeat and timings. Destroying it stops its thread and its heartbeat
// task; the process-wide one is never destroyed. Not copyable.
class RuntimeWatch {
 public:
  RuntimeWatch(boost::asio::io_context& io, RuntimeWatchTimings timings = {});
  ~RuntimeWatch();
  RuntimeWatch(const RuntimeWatch&) = delete;
  RuntimeWatch& operator=(const RuntimeWatch&) = delete;

  void set_port(std::uint16_t port);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace tavrin::daemon
