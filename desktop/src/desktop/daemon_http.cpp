#include "desktop/daemon_http.h"

#include <optional>

#include <fmt/format.h>

#include "utils/loopback_http.h"

namespace tavrin::desktop {

std::expected<std::string, std::string> daemon_http_get(std::uint16_t port, std::string_view path,
                                                         std::chrono::milliseconds limit) {
  auto reply = utils::loopback_request(port, "GET", path, std::nullopt, limit);
  if (!reply) return std::unexpected(reply.error().to_string());
  if (reply->status < 200 || reply->status >= 300)
    return std::unexpected(fmt::format("HTTP status {} {}", reply->status, reply->reason));
  return std::move(reply->body);
}

}  // namespace tavrin::desktop
