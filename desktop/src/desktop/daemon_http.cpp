#include "desktop/daemon_http.h"

#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "client/person_token.h"
#include "client/service_listener.h"
#include "codec/json_read.h"
#include "desktop/app_paths.h"
#include "desktop/first_run_files.h"
#include "text/truncate.h"
#include "utils/web/curl_web.h"
#include "utils/web/loopback_http.h"

namespace tavrin::desktop {
namespace {

constexpr std::size_t kBodyCap = 10 * 1024 * 1024;
constexpr std::size_t kErrorTextChars = 600;

// An error status as a failure: the URL and the status, and beneath them the service's own
// words when its body says why ({"error": "..."}), so a refusal reaches the person as the service
// put it. Only a short text is taken.
Error status_error(const std::string& url, int status, std::string_view body) {
  std::string head = fmt::format("{}: status code {}", url, status);
  const ErrorKind kind = utils::kind_of_http_status(status);
  if (auto reply = codec::parse_json(body); reply && reply->is_object())
    if (auto why = reply->find("error"); why != reply->end() && why->is_string()) {
      const std::string_view text = text::first_chars(why->get_ref<const std::string&>(), kErrorTextChars);
      if (!text.empty()) return Error(kind, std::string(text)).context(std::move(head));
    }
  return Error(kind, std::move(head));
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
  auto checked = checked_person_request(port, request);
  if (!checked) return fail(std::move(checked.error()).context(url));
  if (body) {
    request.body = std::move(body);
    request.headers.emplace_back("Content-Type", std::string(content_type));
  }
  auto reply = utils::loopback_send(port, request, std::move(stop));
  // The loopback client's kind (refused, timed out, dropped) stays for the callers to decide on.
  if (!reply) return fail(std::move(reply.error()).context(url));
  if (reply->status >= 400 && !(error_body && !reply->body.empty()))
    return fail(status_error(url, reply->status, reply->body));
  return std::move(reply->body);
}

Result<std::uint16_t> port_for_path(std::string_view path) {
  if (!path.starts_with('/'))
    return fail(ErrorKind::invalid_input,
                fmt::format("daemon path {} has no leading slash; it would splice into the port",
                            nlohmann::json(std::string(path)).dump()));
  auto port = read_vault_daemon_port(current_vault_dir());
  if (!port) return fail(ErrorKind::unavailable, "no daemon port file");
  return *port;
}

}  // namespace

Result<void> checked_person_request(std::uint16_t port, utils::LoopbackRequest& request) {
  auto listener = client::check_loopback_listener(port);
  if (!listener) return fail(std::move(listener.error()));
  request.before_send = [checked = *listener] { return client::still_listening(checked); };
  if (auto token = client::person_token())
    request.headers.emplace_back(client::kPersonTokenHeader, std::move(*token));
  return {};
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
  auto port = port_for_path(path);
  if (!port) return fail(port.error());
  return daemon_http_get(*port, path);
}

Result<std::string> daemon_post_json_reply(std::string_view path, std::string_view json_body) {
  auto port = port_for_path(path);
  if (!port) return fail(port.error());
  return daemon_http_post(*port, path, json_body);
}

Result<std::string> daemon_post_json(std::string_view path, std::string_view json_body) {
  auto posted = daemon_post_json_reply(path, json_body);
  if (!posted) return posted;
  // The service says no in a reply of status 200: that is a failure, in its own words.
  if (auto refusal = daemon_refusal(*posted)) return fail(std::move(*refusal));
  return posted;
}

std::optional<Error> daemon_refusal(std::string_view reply) {
  auto parsed = codec::parse_json(reply);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto ok = parsed->find("ok");
  if (ok == parsed->end() || !ok->is_boolean() || ok->get<bool>()) return std::nullopt;
  const auto error = parsed->find("error");
  if (error != parsed->end() && error->is_string() && !error->get_ref<const std::string&>().empty())
    return Error(ErrorKind::invalid_input, error->get<std::string>());
  return Error(ErrorKind::invalid_input, std::string(kRefusedUnsaid));
}

Result<void> daemon_reply_done(const Result<std::string>& posted, std::string_view otherwise) {
  if (!posted) {
    if (posted.error().outermost() == kRefusedUnsaid) return fail(std::string(otherwise));
    return fail(posted.error());
  }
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

std::optional<nlohmann::json> daemon_reply_object(const Result<std::string>& reply) {
  if (!reply) return std::nullopt;
  auto parsed = codec::parse_json(*reply);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace tavrin::desktop
