/*
 * Sends a request to the service on the loopback interface and turns the outcome into a tool's
 * result: the body text of a 2xx reply, or an internal ProtocolError. The coroutine and the
 * blocking post take the same steps: find the port, exchange, then judge the status. A 2xx body
 * that itself says the request was refused still counts as success there; service_refusal is the
 * separate check for that.
 */
#include "mcp/tool_support/service_request.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <utility>

#include "codec/json_read.h"
#include "mcp/tool_results.h"
#include "mcp/tool_support/daemon_port.h"
#include "utils/web/loopback_http.h"

namespace tavrin::mcp {

std::string loopback_address(std::uint16_t port, std::string_view target) {
  // Nothing is put between port and target, so the target must bring its own leading slash: 8080
  // and "/x" end in ":8080/x".
  return fmt::format("http://127.0.0.1:{}{}", port, target);
}

// The strings are taken by value because an awaitable starts only when awaited, so references to a
// caller's temporaries could dangle by then.
boost::asio::awaitable<Result<utils::LoopbackAnswer>> tool_loopback_exchange(
    std::uint16_t port, std::string method, std::string target, std::optional<std::string> json_body,
    std::chrono::milliseconds limit) {
  utils::LoopbackRequest request;
  request.method = std::move(method);
  request.target = std::move(target);
  if (json_body) request.headers.emplace_back("Content-Type", "application/json");
  request.body = std::move(json_body);
  request.limit = limit;
  // Named before the await: the request must outlive the exchange, which holds it by reference.
  auto exchanging = utils::loopback_exchange(port, request);
  co_return co_await std::move(exchanging);
}

std::optional<std::string> service_refusal(std::string_view body) {
  const nlohmann::json reply = codec::parse_json(body).value_or(nlohmann::json());
  if (!reply.is_object()) return std::nullopt;
  auto ok = reply.find("ok");
  // Only a JSON false is a refusal: a missing "ok", null or 0 gives nullopt, as does a body that
  // is not a JSON object.
  if (ok == reply.end() || *ok != false) return std::nullopt;
  if (auto error = reply.find("error"); error != reply.end() && error->is_string())
    return error->get<std::string>();
  // With no "error" string, as in {"ok":false,"error":3}, the whole body is the refusal's text.
  return std::string(body);
}

std::string loopback_body_text(const utils::LoopbackAnswer& answer) {
  return answer.body_error ? std::string() : answer.body;
}

namespace {

// A reply of the service as post_to_service answers it: the body of a 2xx reply, else the error.
std::expected<std::string, ProtocolError> service_reply(std::string_view target, unsigned status,
                                                        std::string text) {
  if (status < 200 || status > 299)
    return std::unexpected(internal_error(
        fmt::format("Daemon returned {} for {}: {}", utils::http_status_text(status), target, text)));
  return text;
}

ProtocolError unreachable(const std::string& address, const Error& cause) {
  return internal_error(
      fmt::format("Daemon not reachable at {}: {} \u2014 is the app running?", address, cause.to_string()));
}

}  // namespace

boost::asio::awaitable<std::expected<std::string, ProtocolError>> post_to_service(
    const McpToolServer& server, std::string target, std::optional<std::string> json_body) {
  auto port = find_daemon_port_for_tool(server);
  if (!port) co_return std::unexpected(internal_error(port.error().to_string()));
  const std::string address = loopback_address(*port, target);
  // The target is copied, since service_reply names it after the exchange; the body is not needed
  // again.
  auto asking = tool_loopback_exchange(*port, "POST", target, std::move(json_body));
  auto reply = co_await std::move(asking);
  if (!reply) co_return std::unexpected(unreachable(address, reply.error()));
  co_return service_reply(target, reply->head.status, loopback_body_text(*reply));
}

// Holds the calling thread until the exchange ends, so a coroutine should use post_to_service.
std::expected<std::string, ProtocolError> post_to_service_blocking(
    const McpToolServer& server, std::string_view target, const std::optional<std::string>& json_body) {
  auto port = find_daemon_port_for_tool(server);
  if (!port) return std::unexpected(internal_error(port.error().to_string()));
  const std::string address = loopback_address(*port, target);
  auto reply = utils::loopback_request(*port, "POST", target, json_body, kToolRequestLimit);
  if (!reply) return std::unexpected(unreachable(address, reply.error()));
  return service_reply(target, reply->status, std::move(reply->body));
}

}  // namespace tavrin::mcp
