#include "desktop/account/auth_request.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "utils/web/curl_web.h"

namespace tavrin::desktop::account {

namespace {

// The sign-in service answers with small JSON objects; more than this is not read.
constexpr std::size_t kReplyByteCap = 1024 * 1024;

}  // namespace

Result<AuthReply> auth_post(const AuthProject& project, std::string_view path, std::string_view json_body,
                            std::chrono::milliseconds limit) {
  const std::string url = project.url + std::string(path);
  // An empty key still goes out as an empty header ("apikey;"), which curl would otherwise drop.
  const std::string key_header = project.anon_key.empty() ? "apikey;" : "apikey: " + project.anon_key;

  utils::WebLimits limits;  // no redirects: tokens go to the project's address or nowhere
  limits.reply_cap = kReplyByteCap;
  limits.total_timeout = limit;
  auto got = utils::web_request("POST", url, {"Content-Type: application/json", key_header, "Expect:"},
                                json_body, std::move(limits));
  if (!got) {
    const ErrorKind kind = got.error().is(ErrorKind::timed_out) ? ErrorKind::timed_out : ErrorKind::refused;
    return fail(kind, got.error().to_string());
  }
  return AuthReply{got->status, std::move(got->body)};
}

Result<std::string> auth_error_text(Result<AuthReply> outcome) {
  if (!outcome) return fail(std::move(outcome.error()));
  if (outcome->status < 400) return std::move(outcome->body);
  const auto body = codec::parse_json(outcome->body).value_or(nlohmann::json());
  const ErrorKind kind = utils::kind_of_http_status(outcome->status);
  if (body.is_object()) {
    if (auto it = body.find("error_description"); it != body.end()) {
      if (it->is_string()) return fail(kind, it->get<std::string>());
    } else if (auto msg = body.find("msg"); msg != body.end() && msg->is_string()) {
      return fail(kind, msg->get<std::string>());
    }
  }
  return fail(kind, fmt::format("HTTP {}", outcome->status));
}

std::string hide_secret(std::string text, std::string_view secret) {
  if (secret.empty()) return text;
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 8))
    text.replace(at, secret.size(), "[hidden]");
  return text;
}

}  // namespace tavrin::desktop::account
