// The process-wide register of HTTP requests in progress, so that a stalled runtime can be
// reported together with the handlers that were running.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::daemon {

// Holds one request's entry; the entry goes when the guard does. Movable, not copyable.
class InflightGuard {
 public:
  explicit InflightGuard(std::uint64_t id) : id_(id) {}
  InflightGuard(InflightGuard&& other) noexcept : id_(other.id_) { other.id_ = 0; }
  InflightGuard& operator=(InflightGuard&&) = delete;
  InflightGuard(const InflightGuard&) = delete;
  ~InflightGuard();
  std::uint64_t id() const { return id_; }

 private:
  std::uint64_t id_;
};

// "GET /status": the method, a blank and the target's path without its query ("/" when empty);
// a path longer than kMaxLabelPathBytes is cut there (on a character boundary) and ends in "…".
inline constexpr std::size_t kMaxLabelPathBytes = 200;
std::string inflight_label(std::string_view method, std::string_view target);

// Enters `label` under the next request number, stamped `started` (now by default; tests give
// an earlier time rather than wait).
InflightGuard register_request_in_flight(
    std::string label, std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now());

// The entries at least `min_age_secs` old at `now`, oldest first, each as "<label> <age>s" with
// the age in seconds to one decimal ("POST /transcriptions/record 12.4s").
std::vector<std::string> requests_in_flight(
    std::uint64_t min_age_secs, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace tavrin::daemon
