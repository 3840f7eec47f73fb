// The run-time watch's decisions, free of threads, sockets and clocks: given what the watch
// thread measured (a /status probe's outcome, the heartbeat's age) it says what to log. The
// thread in daemon/runtime_watch/runtime_watch.cpp feeds it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::daemon {

struct RuntimeWatchTimings {
  std::chrono::milliseconds heartbeat_tick{500};
  std::chrono::milliseconds pass{1000};
  std::uint64_t stall_ms = 8000;        // heartbeat age that counts as a stall
  std::uint64_t probe_every_secs = 10;  // whole seconds between /status probes
  std::chrono::milliseconds io_timeout{5000};
  std::uint64_t probe_list_min_age_secs = 1;  // requests listed with a failing /status
  std::uint64_t stall_list_min_age_secs = 2;  // requests listed with a stall
};

// The requests in flight at least the given whole seconds old, as "GET /x 2.5s".
using InflightSnapshot = std::function<std::vector<std::string>(std::uint64_t min_age_secs)>;

// Not thread-safe: one watch thread owns it.
class RuntimeWatchLogic {
 public:
  using Clock = std::chrono::steady_clock;
  RuntimeWatchLogic(RuntimeWatchTimings timings, Clock::time_point started, InflightSnapshot snapshot);

  // Whether to probe /status now: a port is known, the interval has passed and the runtime was
  // not stalled at the previous check. When true, `now` becomes the last probe.
  bool take_probe_turn(std::uint16_t port, Clock::time_point now);

  // A probe's outcome: none for success, else the failure's detail ("connect: ..."). Returns
  // the warning to log, if any.
  std::optional<std::string> on_probe(const std::optional<std::string>& failure, std::uint16_t port,
                                      Clock::time_point now, std::uint64_t heartbeat_age_ms);

  // The heartbeat check of every pass; `now_ms` and `heartbeat_ms` count from the watch base.
  std::optional<std::string> on_heartbeat(std::uint64_t now_ms, std::uint64_t heartbeat_ms);

  bool stalled() const { return stalled_; }

 private:
  RuntimeWatchTimings timings_;
  InflightSnapshot snapshot_;
  Clock::time_point last_probe_;
  unsigned consecutive_failures_ = 0;
  std::optional<Clock::time_point> failing_since_;
  bool stalled_ = false;
  std::uint64_t stall_heartbeat_ = 0;
};

// `now_ms - heartbeat_ms`, 0 when the heartbeat is ahead.
inline std::uint64_t heartbeat_age_ms(std::uint64_t now_ms, std::uint64_t heartbeat_ms) {
  return now_ms > heartbeat_ms ? now_ms - heartbeat_ms : 0;
}

}  // namespace tavrin::daemon
