#include "desktop/daemon_http.h"

#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "desktop/app_paths.h"
#include "desktop/first_run_files.h"
#include "utils/loopback_http.h"

namespace tavrin::desktop {
namespace {

constexpr std::size_t kBodyCap = 10 * 1024 * 1024;

std::expected<std::string, std::string> call(std::uint16_t port, std::string_view method,
                                             std::string_view path, std::optional<std::string> body,
                                             std::chrono::milliseconds limit,
                                             std::string_view content_type = "application/json",
                                             bool error_body = false) {
  std::string url = fmt::format("http://127.0.0.1:{}{}", port, path);
  utils::LoopbackRequest request;
  request.method = std::string(method);
  request.target = std::string(path);
  request.limit = limit;
  request.body_limit = kBodyCap;
  if (body) {
    request.body = std::move(body);
    request.headers.emplace_back("Content-Type", std::string(content_type));
  }
  auto reply = utils::loopback_send(port, request);
  if (!reply) return std::unexpected(fmt::format("{}: {}", url, reply.error().to_string()));
  if (reply->status >= 400 && !(error_body && !reply->body.empty()))
    return std::unexpected(fmt::format("{}: status code {}", url, reply->status));
  return std::move(reply->body);
}

std::expected<std::uint16_t, std::string> current_port(std::string_view path) {
  if (!path.starts_with('/'))
    return std::unexpected(fmt::format("daemon path {} has no leading slash; it would splice into the port",
                                       nlohmann::json(std::string(path)).dump()));
  auto port = read_vault_daemon_port(current_vault_dir());
  if (!port) return std::unexpected(std::string("no daemon port file"));
  return *port;
}

}  // namespace

std::expected<std::string, std::string> daemon_http_get(std::uint16_t port, std::string_view path,
                                                        std::chrono::milliseconds limit) {
  return call(port, "GET", path, std::nullopt, limit);
}

std::expected<std::string, std::string> daemon_http_get(std::uint16_t port, std::string_view path) {
  return call(port, "GET", path, std::nullopt, std::chrono::seconds(5));
}

std::expected<std::string, std::string> daemon_http_post(std::uint16_t port, std::string_view path,
                                                         std::string_view json_body) {
  return call(port, "POST", path, std::string(json_body), std::chrono::seconds(30));
}

std::expected<std::string, std::string> daemon_http_post_bytes(std::uint16_t port, std::string_view path,
                                                               std::string bytes,
                                                               std::string_view content_type,
                                                               std::chrono::milliseconds limit,
                                                               bool error_body) {
  return call(port, "POST", path, std::move(bytes), limit, content_type, error_body);
}

std::expected<std::string, std::string> daemon_get_json(std::string_view path) {
  auto port = current_port(path);
  if (!port) return std::unexpected(port.error());
  return daemon_http_get(*port, path);
}

std::expected<std::string, std::string> daemon_post_json(std::string_view path, std::string_view json_body) {
  auto port = current_port(path);
  if (!port) return std::unexpected(port.error());
  return daemon_http_post(*port, path, json_body);
}

}  // namespace tavrin::desktop
