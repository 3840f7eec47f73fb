// Every web request the service and the desktop make goes through here: http(s) only (also after
// a redirect, so a request never reads a local file or another scheme), without signals, with a
// cap on what a reply may hold, and libcurl's own words when no reply came. Blocking.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tavrin::utils {

// The final answer's status line and headers (those of a redirect that was followed are gone).
struct WebHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;  // as announced
  std::string content_type;                     // empty when none was sent
  std::vector<std::pair<std::string, std::string>> headers;

  // The first header of that name, compared without case.
  std::optional<std::string_view> header(std::string_view name) const;
};

struct WebReply : WebHead {
  std::string body;  // empty when a sink took the body
};

struct WebLimits {
  // Most bytes of body kept; none: no cap. Over it the rest is read and dropped, or with
  // `over_cap_fails` the request fails (kind invalid_input, "larger than <n> bytes").
  std::optional<std::uint64_t> reply_cap;
  bool over_cap_fails = false;
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::chrono::milliseconds> total_timeout;
  long redirects = 0;  // how many are followed; 0 keeps a request (and its secrets) at its address
  // When set, the body goes here chunk by chunk, with the head, instead of into the reply (the
  // cap does not apply). False stops the transfer.
  std::function<bool(const WebHead&, std::string_view chunk)> sink;
  // When set, called about once a second, also while nothing arrives, with the time since data
  // last came. False stops the transfer.
  std::function<bool(std::chrono::steady_clock::duration quiet)> tick;
};

struct WebRequest {
  std::string method = "GET";  // "GET", "POST" (the body is sent), or another verb
  std::string url;
  std::vector<std::string> headers;  // whole lines, "Name: value"; "Name;" sends an empty value
  std::string body;
  WebLimits limits;
};

// Fails only when no whole reply came, with libcurl's message: kind unavailable when the host's
// name does not resolve, refused when nothing accepts the connection, timed_out for a time
// limit, cancelled when a sink or tick stopped it, else dropped (also for a connection closed
// inside the head); invalid_input over a failing cap. A reply of any status is a success.
Result<WebReply> web_request(std::string_view method, std::string url, std::vector<std::string> headers,
                             std::string_view body, WebLimits limits);

// What an error status (400 and up) tells a caller: not_found for 404, rate_limited for 429,
// unavailable for 503 (busy or starting), server_error for other statuses of 500 and up, else
// invalid_input (refused as sent).
ErrorKind kind_of_http_status(long status);

// Several requests over one set of connections, reused from call to call.
class WebClient {
 public:
  WebClient();
  ~WebClient();
  WebClient(const WebClient&) = delete;
  WebClient& operator=(const WebClient&) = delete;

  Result<WebReply> request(const WebRequest& request);
  // Runs every request, at most `in_flight` (at least 1) at a time, and hands each outcome to
  // `on_done` with the request's index as it finishes, in finishing order. Returns when all have
  // finished.
  void request_all(std::span<const WebRequest> requests, std::size_t in_flight,
                   const std::function<void(std::size_t, Result<WebReply>)>& on_done);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavrin::utils
