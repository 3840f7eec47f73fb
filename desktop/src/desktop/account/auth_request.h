// One request to the hosted sign-in service, as every account operation makes it: a POST of a
// JSON object with the project's `apikey`, 20 seconds for the whole exchange, no redirects, and
// the outcome judged by one rule (`auth_error_text`). Blocking.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"
#include "desktop/account/auth_project.h"

namespace tavrin::desktop::account {

inline constexpr std::chrono::milliseconds kAuthRequestLimit{20'000};

// What came back: the status and the body (at most 1 MiB of it is kept).
struct AuthReply {
  long status = 0;
  std::string body;
};

// POSTs `json_body` to the project's url followed by `path`. Fails only when no reply came (no
// connection, the time limit, a TLS failure), with the HTTP client's own text; kind timed_out
// for the time limit, else refused.
Result<AuthReply> auth_post(const AuthProject& project, std::string_view path, std::string_view json_body,
                            std::chrono::milliseconds limit = kAuthRequestLimit);

// The body of a reply below status 400; for 400 or above the reply's `error_description` when it
// is a text, else (when it has no `error_description` key) its `msg` when that is a text, else
// "HTTP <status>" (its kind from utils::kind_of_http_status).
// A failed request passes through unchanged.
Result<std::string> auth_error_text(Result<AuthReply> outcome);

// `text` with every occurrence of `secret` replaced by "[hidden]", so a service that quotes what it
// was sent cannot carry a token into a log line or onto a screen. An empty secret hides nothing.
std::string hide_secret(std::string text, std::string_view secret);

}  // namespace tavrin::desktop::account
