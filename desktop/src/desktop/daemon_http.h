// Blocking calls from the application to the service on this machine (127.0.0.1), each bounded
// by its own time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tavrin::desktop {

// GET `path` on 127.0.0.1:`port`: the body of a success reply, else the failure's text (no
// connection, an error status, the time-out).
std::expected<std::string, std::string> daemon_http_get(std::uint16_t port, std::string_view path,
                                                         std::chrono::milliseconds limit);

}  // namespace tavrin::desktop
