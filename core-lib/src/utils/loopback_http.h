// Blocking HTTP/1.1 requests to a service on this machine (127.0.0.1), each on a connection of
// its own and bounded by one total time limit. Callers on the runtime wrap them in
// spawn_blocking_and_wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::utils {

struct LoopbackReply {
  unsigned status = 0;
  std::string reason;  // the standard reason phrase of `status` ("Not Found")
  std::string body;
};

// Sends `method target` to 127.0.0.1:`port` with Host 127.0.0.1:<port>; a `json_body` goes out
// with content type application/json. Fails with the transport error's text (refused
// connection, closed stream, "Operation timed out" once `limit` has passed in total).
Result<LoopbackReply> loopback_request(std::uint16_t port, std::string_view method, std::string_view target,
                                       const std::optional<std::string>& json_body,
                                       std::chrono::milliseconds limit);

}  // namespace tavrin::utils
