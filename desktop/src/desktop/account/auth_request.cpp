#include "desktop/account/auth_request.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

#include "codec/json_read.h"
#include "utils/curl_web.h"

namespace tavrin::desktop::account {

namespace {

// The sign-in service answers with small JSON objects; more than this is not read.
constexpr std::size_t kReplyByteCap = 1024 * 1024;

std::size_t keep_reply_bytes(char* data, std::size_t size, std::size_t count, void* out) {
  auto* body = static_cast<std::string*>(out);
  const std::size_t n = size * count;
  if (body->size() < kReplyByteCap) body->append(data, std::min(n, kReplyByteCap - body->size()));
  return n;
}

ErrorKind status_kind(long status) {
  if (status == 429) return ErrorKind::rate_limited;
  if (status >= 500) return ErrorKind::server_error;
  return ErrorKind::invalid_input;
}

}  // namespace

Result<AuthReply> auth_post(const AuthProject& project, std::string_view path, std::string_view json_body,
                            std::chrono::milliseconds limit) {
  const std::string url = project.url + std::string(path);
  // An empty key still goes out as an empty header ("apikey;"), which curl would otherwise drop.
  const std::string key_header = project.anon_key.empty() ? "apikey;" : "apikey: " + project.anon_key;

  utils::curl_global_once();
  utils::CurlEasy curl(curl_easy_init());
  if (!curl) return fail(ErrorKind::unavailable, "could not start an HTTP client");
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Tokens go to the project's address or nowhere.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/json");
  list = curl_slist_append(list, key_header.c_str());
  list = curl_slist_append(list, "Expect:");
  std::unique_ptr<curl_slist, utils::CurlListDeleter> headers(list);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, json_body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json_body.size()));
  AuthReply reply;
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep_reply_bytes);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
  if (const CURLcode rc = curl_easy_perform(c); rc != CURLE_OK) {
    const ErrorKind kind = rc == CURLE_OPERATION_TIMEDOUT ? ErrorKind::timed_out : ErrorKind::refused;
    return fail(kind, error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

Result<std::string> auth_error_text(Result<AuthReply> outcome) {
  if (!outcome) return fail(std::move(outcome.error()));
  if (outcome->status < 400) return std::move(outcome->body);
  const auto body = codec::parse_json(outcome->body).value_or(nlohmann::json());
  const ErrorKind kind = status_kind(outcome->status);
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
