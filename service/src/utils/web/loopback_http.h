// Blocking HTTP/1.1 requests to a service on this machine (127.0.0.1), each on a connection of
// its own and bounded by one total time limit. Callers on the runtime wrap them in
// spawn_blocking_and_wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tavrin::utils {

struct LoopbackReply {
  unsigned status = 0;
  std::string reason;  // the standard reason phrase of `status` ("Not Found")
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in arrival order
};

// One request spelled out in full, for callers that set their own headers (a `Host` among
// them replaces the default one).
struct LoopbackRequest {
  // A `limit` of this value sets no time limit at all (a sidecar that takes as long as it takes).
  static constexpr std::chrono::milliseconds kNoLimit = std::chrono::milliseconds::max();

  std::string method;
  std::string target;
  std::optional<std::string> body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds limit{30'000};
  std::size_t body_limit = 64 * 1024 * 1024;
  // A body read piece by piece while it is sent, in place of `body` (asynchronous requests only):
  // exactly `body_length` bytes in all. Each call fills the start of the buffer and says how many
  // bytes it wrote; 0 means the source has nothing more.
  std::function<Result<std::size_t>(std::span<char>)> body_source{};
  std::uint64_t body_length = 0;
  // How long the reply may stay silent between two pieces (asynchronous requests only); a
  // longer silence fails as the time limit does. kNoLimit: as long as the total limit allows.
  std::chrono::milliseconds idle_limit = kNoLimit;
  // Called once the connection stands and before anything is sent: a failure ends the request
  // with nothing sent (the caller's check of who listens no longer holds).
  std::function<Result<>()> before_send{};
};

// Sends `request` to 127.0.0.1:`port` and reads the whole reply; fails as loopback_request does.
Result<LoopbackReply> loopback_send(std::uint16_t port, const LoopbackRequest& request);
// The same, given up as soon as `stop` is asked for: the connection is closed and the call fails
// as cancelled.
Result<LoopbackReply> loopback_send(std::uint16_t port, const LoopbackRequest& request, std::stop_token stop);

// Sends `method target` to 127.0.0.1:`port` with Host 127.0.0.1:<port>; a `json_body` goes out
// with content type application/json. Fails with the transport error's text (refused
// connection, "connection closed before message completed (...)" when the peer hangs up early,
// "Operation timed out" once `limit` has passed in total).
Result<LoopbackReply> loopback_request(std::uint16_t port, std::string_view method, std::string_view target,
                                       const std::optional<std::string>& json_body,
                                       std::chrono::milliseconds limit);

struct PostTextReply {
  std::uint16_t status = 0;
  std::string body;
};

// POST with no body to `address` ("http://127.0.0.1:<port>/<path>") within 300 s; an answer of
// any status is a reply. No answer: "The app is not answering at <address>: <cause>. Is it
// running?". Only this machine's addresses are asked.
Result<PostTextReply> blocking_post_text(std::string address);

}  // namespace tavrin::utils
