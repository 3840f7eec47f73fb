// Who may call the loopback API. The API trusts its callers, so two checks keep web pages out:
// the Host header must name the loopback address or "localhost" (with our port, or none),
// which defeats DNS rebinding; and a browser request that carries an Origin must come from one
// of our own origins (the plug-in of the note-taking app only on its photo routes), which
// defeats cross-site requests. Local programs send neither a foreign Host nor an Origin.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/server/http_types.h"

namespace tavrin::daemon::server {

inline constexpr std::string_view kNotesPluginOrigin = "app://obsidian.md";

struct CallerPolicy {
  std::uint16_t port = 0;
  // Origins of our own pages besides the API's own ("http://127.0.0.1:<port>",
  // "http://localhost:<port>").
  std::vector<std::string> page_origins;
};

// A 400 answer when the request does not name one host: two Host headers (the checks would read
// one and a proxy or client library the other), or none on HTTP/1.1, which requires it.
// `version` is the request's HTTP version times ten (11 for HTTP/1.1).
std::optional<HttpResponse> refuse_unclear_host(const HttpRequest& request, unsigned version);

// A 403 answer when the request comes from where it must not; none when it may go on.
std::optional<HttpResponse> refuse_foreign_caller(const HttpRequest& request, const CallerPolicy& policy,
                                                  bool plugin_route);

}  // namespace tavrin::daemon::server
