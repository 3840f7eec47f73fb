#include "desktop/daemon_http.h"

#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "client/person_token.h"
#include "client/service_listener.h"
#include "codec/json_read.h"
#include "decisions/i18n/catalog_table.h"
#include "decisions/money_round/log_throttle.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/first_run_files.h"
#include "desktop/screen_locale.h"
#include "text/trim.h"
#include "text/truncate.h"
#include "utils/web/curl_web.h"
#include "utils/web/loopback_http.h"

namespace tavrin::desktop {
namespace {

constexpr std::size_t kBodyCap = 10 * 1024 * 1024;
constexpr std::size_t kErrorTextChars = 600;

// A failed call in the log, where the address, the status and the client's own words belong (the
// person reads the service's reason only). A line repeated for one route is written once in a
// while, so a service that is down does not fill the log with the supervisor's probes.
void log_failed_call(std::string_view method, std::string_view path, std::string_view line) {
  const std::string route(path.substr(0, path.find('?')));
  if (decisions::log_throttle_allows(fmt::format("service {} {}", method, route), line))
    append_app_log("service", line);
}

// The app's words for a kind of refusal the service names under `refused`; none for a kind it
// has no words for.
std::optional<std::string> refusal_words(std::string_view kind) {
  std::string_view key;
  if (kind == "consent-pending")
    key = "service_refused_consent_pending";
  else if (kind == "demo-household")
    key = "service_refused_demo_household";
  else
    return std::nullopt;
  if (auto words = decisions::i18n_text("shell", key, resolve_ui_locale(std::nullopt)))
    return std::string(*words);
  return std::nullopt;
}

// The service's `error` in a reply body, trimmed to a short text; none when it gives none.
// A refusal's key word ("consent-pending") is the service's: the person reads the app's words
// for it. A reply whose reason begins with its key word ("consent-pending: …") has it cut off.
std::string refusal_kind(const nlohmann::json& reply) {
  if (auto refused = reply.find("refused"); refused != reply.end() && refused->is_string())
    return refused->get<std::string>();
  return {};
}

std::optional<std::string> service_reason(std::string_view body) {
  auto reply = codec::parse_json(body);
  if (!reply || !reply->is_object()) return std::nullopt;
  if (auto words = refusal_words(refusal_kind(*reply))) return words;
  return daemon_reply_error(*reply);
}

// What the person reads when the service answered with an error status and no reason.
std::string unsaid_status_words(ErrorKind kind, std::string_view unsaid) {
  if (!unsaid.empty()) return std::string(unsaid);
  switch (kind) {
    case ErrorKind::not_found:
      return "the service does not know this request";
    case ErrorKind::server_error:
      return "the service failed without saying why";
    case ErrorKind::unavailable:
      return "the service is not ready for it yet";
    case ErrorKind::rate_limited:
      return "the service asks for a moment before it is asked again";
    default:
      return std::string(kRefusedUnsaid);
  }
}

// What the person reads when the service could not be asked: the connection's fate in words,
// the client's own text staying in the log.
std::string connection_words(const Error& error) {
  switch (error.kind()) {
    case ErrorKind::refused:
      return "the service is not answering";
    case ErrorKind::timed_out:
      return "the service did not answer in time";
    case ErrorKind::dropped:
      return "the service broke off its answer";
    case ErrorKind::cancelled:
      return "the request was given up";
    case ErrorKind::invalid_input:
      return error.to_string();  // our own check of the request, which names no address
    default:
      return "the service's answer could not be read";
  }
}

// One request. A failure reaches the caller in the person's words, of the kind it is: the
// service's own reason for an error status (or its refusal of a GET, `ok` false in any reply),
// `unsaid` or the status's words when it gives none, the connection's fate when it could not be
// asked; the address and the status go to the log.
Result<std::string> call(std::uint16_t port, std::string_view method, std::string_view path,
                         std::optional<std::string> body, std::chrono::milliseconds limit,
                         std::string_view unsaid = {}, std::string_view content_type = "application/json",
                         bool error_body = false, std::stop_token stop = {}) {
  const std::string url = fmt::format("http://127.0.0.1:{}{}", port, path);
  utils::LoopbackRequest request;
  request.method = std::string(method);
  request.target = std::string(path);
  request.limit = limit;
  request.body_limit = kBodyCap;
  // A listener that is not the person's service is told apart in the log; the person reads
  // that the service does not answer.
  if (auto checked = checked_person_request(port, request); !checked) {
    log_failed_call(method, path, fmt::format("{} {}: {}", method, url, checked.error().to_string()));
    return fail(Error(checked.error().kind(), connection_words(checked.error())));
  }
  if (body) {
    request.body = std::move(body);
    request.headers.emplace_back("Content-Type", std::string(content_type));
  }
  auto reply = utils::loopback_send(port, request, std::move(stop));
  if (!reply) {
    // The loopback client's kind (refused, timed out, dropped) stays for the callers to decide on.
    log_failed_call(method, path, fmt::format("{} {}: {}", method, url, reply.error().to_string()));
    return fail(Error(reply.error().kind(), connection_words(reply.error())));
  }
  if (reply->status >= 400 && !(error_body && !reply->body.empty())) {
    const ErrorKind kind = utils::kind_of_http_status(reply->status);
    auto why = service_reason(reply->body);
    log_failed_call(
        method, path,
        fmt::format("{} {}: status code {}{}", method, url, reply->status, why ? ": " + *why : ""));
    return fail(kind, why ? std::move(*why) : unsaid_status_words(kind, unsaid));
  }
  if (method == "GET") {
    if (auto refusal = daemon_refusal(reply->body, unsaid)) {
      log_failed_call(method, path, fmt::format("{} {}: refused: {}", method, url, refusal->to_string()));
      return fail(std::move(*refusal));
    }
  }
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
  return call(port, "POST", path, std::move(bytes), limit, {}, content_type, error_body, std::move(stop));
}

Result<std::string> daemon_get_json(std::string_view path, std::string_view unsaid) {
  auto port = port_for_path(path);
  if (!port) return fail(port.error());
  return call(*port, "GET", path, std::nullopt, std::chrono::seconds(5), unsaid);
}

Result<std::string> daemon_post_json_reply(std::string_view path, std::string_view json_body,
                                           std::string_view unsaid) {
  auto port = port_for_path(path);
  if (!port) return fail(port.error());
  return call(*port, "POST", path, std::string(json_body), std::chrono::seconds(30), unsaid);
}

Result<std::string> daemon_post_json(std::string_view path, std::string_view json_body,
                                     std::string_view unsaid) {
  auto posted = daemon_post_json_reply(path, json_body, unsaid);
  if (!posted) return posted;
  // The service says no in a reply of status 200: that is a failure, in its own words.
  if (auto refusal = daemon_refusal(*posted, unsaid)) {
    log_failed_call("POST", path, fmt::format("POST {}: refused: {}", path, refusal->to_string()));
    return fail(std::move(*refusal));
  }
  return posted;
}

std::optional<std::string> daemon_reply_error(const nlohmann::json& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto why = reply.find("error");
  if (why == reply.end() || !why->is_string()) return std::nullopt;
  const std::string kind = refusal_kind(reply);
  std::string_view text = text::first_chars(why->get_ref<const std::string&>(), kErrorTextChars);
  // A reason that opens with a kind's key word, from a reply that names no kind under `refused`,
  // is that kind's, said in the app's words.
  for (std::string_view known : {std::string_view("consent-pending"), std::string_view("demo-household")})
    if (kind.empty() && text.starts_with(std::string(known) + ":"))
      if (auto words = refusal_words(known)) return words;
  if (!kind.empty() && text.starts_with(kind + ":")) text = text::trim(text.substr(kind.size() + 1));
  if (text::trim(text).empty()) return std::nullopt;
  return std::string(text);
}

std::optional<Error> daemon_refusal(std::string_view reply, std::string_view unsaid) {
  auto parsed = codec::parse_json(reply);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto ok = parsed->find("ok");
  if (ok == parsed->end() || !ok->is_boolean() || ok->get<bool>()) return std::nullopt;
  if (auto why = service_reason(reply)) return Error(ErrorKind::invalid_input, std::move(*why));
  return Error(ErrorKind::invalid_input, std::string(unsaid.empty() ? kRefusedUnsaid : unsaid));
}

Result<void> daemon_reply_done(const Result<std::string>& posted, std::string_view otherwise) {
  if (!posted) return fail(posted.error());
  auto reply = codec::parse_json(*posted);
  if (!reply) return fail(std::move(reply.error()));
  if (reply->is_object()) {
    const auto ok = reply->find("ok");
    if (ok != reply->end() && ok->is_boolean() && ok->get<bool>()) return {};
    if (auto why = service_reason(*posted)) return fail(ErrorKind::invalid_input, std::move(*why));
  }
  return fail(ErrorKind::invalid_input, std::string(otherwise));
}

std::optional<nlohmann::json> daemon_reply_object(const Result<std::string>& reply) {
  if (!reply) return std::nullopt;
  auto parsed = codec::parse_json(*reply);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace tavrin::desktop
