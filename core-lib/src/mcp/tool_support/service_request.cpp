/*
 * Sends one HTTP request to a port on this machine and hands back the answer or the error.
 */
#include "mcp/tool_support/service_request.h"

#include <fmt/format.h>

#include <utility>

namespace tavrin::mcp {

std::string loopback_address(std::uint16_t port, std::string_view target) {
  // The target is appended as it stands, so it must bring its own leading slash.
  return fmt::format("http://127.0.0.1:{}{}", port, target);
}

// The strings are taken by value so that the coroutine frame owns them across the await.
boost::asio::awaitable<Result<utils::LoopbackAnswer>> tool_loopback_exchange(std::uint16_t port, std::string method,
                                                                             std::string target,
                                                                             std::optional<std::string> json_body,
                                                                             std::chrono::milliseconds limit) {
  utils::LoopbackRequest request;
  request.method = std::move(method);
  request.target = std::move(target);
  // A present but empty string still counts as a body and gets the header.
  if (json_body) request.headers.emplace_back("Content-Type", "application/json");
  request.body = std::move(json_body);
  request.limit = limit;
  // Named before the await: the request must outlive the exchange, which holds it by reference.
  auto exchanging = utils::loopback_exchange(port, request);
  co_return co_await std::move(exchanging);
}

}  // namespace tavrin::mcp
