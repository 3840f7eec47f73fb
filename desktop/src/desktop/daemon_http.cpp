#include "desktop/daemon_http.h"

#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "client/person_token.h"
#include "codec/json_read.h"
#include "desktop/app_paths.h"
#include "desktop/first_run_files.h"
#include "utils/loopback_http.h"

namespace tavrin::desktop {
namespace {

constexpr std::size_t kBodyCap = 10 * 1024 * 1024;

// What an error status tells a caller: gone, busy or broken on the service's side, or refused
// as sent.
ErrorKind status_kind(int status) {
  if (status == 404) return ErrorKind::not_found;
  if (status == 429) return ErrorKind::rate_limited;
  if (status == 503) return ErrorKind::unavailable;
  if (status >= 500) return ErrorKind::server_error;
  return ErrorKind::invalid_input;
}

Result<std::string> call(std::uint16_t port, std::string_view method, std::string_view path,
                         std::optional<std::string> body, std::chrono::milliseconds limit,
                         std::string_view content_type = "application/json", bool error_body = false,
                         std::stop_token stop = {}) {
  std::string url = fmt::format("http://127.0.0.1:{}{}", port, path);
  utils::LoopbackRequest request;
  request.method = std::string(method);
  request.target = std::string(path);
  request.limit = limit;
  request.body_limit = kBodyCap;
  add_person_token(request.headers);
  if (body) {
    request.body = std::move(body);
    request.headers.emplace_back("Content-Type", std::string(content_type));
  }
  auto reply = utils::loopback_send(port, request, std::move(stop));
  // The loopback client's kind (refused, timed out, dropped) stays for the callers to decide on.
  if (!reply) return fail(std::move(reply.error()).context(url));
  if (reply->status >= 400 && !(error_body && !reply->body.empty()))
    return fail(status_kind(reply->status), fmt::format("{}: status code {}", url, reply->status));
  return std::move(reply->body);
}

Result<std::uint16_t> current_port(std::string_view path) {
  if (!path.starts_with('/'))
    return fail(ErrorKind::invalid_input,
                fmt::format("daemon path {} has no leading slash; it would splice into the port",
                            nlohmann::json(std::string(path)).dump()));
  auto port = read_vault_daemon_port(current_vault_dir());
  if (!port) return fail(ErrorKind::unavailable, "no daemon port file");
  return *port;
}

}  // namespace

void add_person_token(std::vector<std::pair<std::string, std::string>>& headers) {
  if (auto token = client::person_token())
    headers.emplace_back(client::kPersonTokenHeader, std::move(*token));
}

Result<std::string> daemon_http_get(std::uint16_t port, std::string_view path,
                                    std::chrono::milliseconds limit) {
  return call(port, "GET", path, std::nullopt, limit);
}

Result<std::string> daemon_http_get(std::uint16_t port, std::string_view path) {
  return call(port, "GET", path, std::nullopt, std::chrono::seconds(5));
}

Result<std::string> daemon_http_post(std::uint16_t port, std::string_view path, std::string_view json_body) {
  return call(port, "POST", path, std::string(json_body), std::chrono::seconds(30));
}

Result<std::string> daemon_http_post_bytes(std::uint16_t port, std::string_view path, std::string bytes,
                                           std::string_view content_type, std::chrono::milliseconds limit,
                                           bool error_body, std::stop_token stop) {
  return call(port, "POST", path, std::move(bytes), limit, content_type, error_body, std::move(stop));
}

Result<std::string> daemon_get_json(std::string_view path) {
  auto port = current_port(path);
  if (!port) return fail(port.error());
  return daemon_http_get(*port, path);
}

Result<std::string> daemon_post_json(std::string_view path, std::string_view json_body) {
  auto port = current_port(path);
  if (!port) return fail(port.error());
  return daemon_http_post(*port, path, json_body);
}

Result<void> daemon_reply_done(const Result<std::string>& posted, std::string_view otherwise) {
  if (!posted) return fail(posted.error());
  auto reply = codec::parse_json(*posted);
  if (!reply) return fail(std::move(reply.error()));
  if (reply->is_object()) {
    const auto ok = reply->find("ok");
    if (ok != reply->end() && ok->is_boolean() && ok->get<bool>()) return {};
    const auto error = reply->find("error");
    if (error != reply->end() && error->is_string() && !error->get_ref<const std::string&>().empty())
      return fail(error->get<std::string>());
  }
  return fail(std::string(otherwise));
}

}  // namespace tavrin::desktop
