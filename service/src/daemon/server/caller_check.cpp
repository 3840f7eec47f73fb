/*
 * Two checks on a request's headers, each returning a ready refusal or none to let it go on.
 * refuse_unclear_host looks at how many Host headers there are and answers 400;
 * refuse_foreign_caller looks at the values of Host and Origin and answers 403, passing over a
 * header that is absent.
 */
#include "daemon/server/caller_check.h"
#include "text/case.h"

#include <fmt/format.h>

#include <charconv>

namespace tavrin::daemon::server {
namespace {

// The port may be left out, but one that is given must be all digits and match. With port 7000,
// "LOCALHOST:7000" and "localhost" pass; "localhost:" and "localhost:7000x" do not.
bool host_allowed(std::string_view host, std::uint16_t port) {
  std::string h = text::ascii_lower(host);
  std::string_view name = h;
  size_t colon = name.rfind(':');
  if (colon != std::string_view::npos) {
    std::string_view digits = name.substr(colon + 1);
    unsigned value = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || value != port)
      return false;
    name = name.substr(0, colon);
  }
  return name == "127.0.0.1" || name == "localhost";
}

bool origin_allowed(std::string_view origin, const CallerPolicy& policy, bool plugin_route) {
  std::string o = text::ascii_lower(origin);
  if (o == fmt::format("http://127.0.0.1:{}", policy.port) ||
      o == fmt::format("http://localhost:{}", policy.port))
    return true;
  for (const auto& own : policy.page_origins)
    if (o == text::ascii_lower(own)) return true;
  // Compared with the lowercased origin as it stands, so the constant has to be lower case.
  return plugin_route && o == kNotesPluginOrigin;
}

}  // namespace

std::optional<HttpResponse> refuse_unclear_host(const HttpRequest& request, unsigned version) {
  std::size_t hosts = 0;
  for (const auto& [name, value] : request.headers)
    if (name == "host") ++hosts;
  if (hosts > 1) return text_response(400, "More than one Host header");
  // Version 11 is HTTP/1.1; an HTTP/1.0 request may come without the header.
  if (hosts == 0 && version >= 11) return text_response(400, "Missing Host header");
  return std::nullopt;
}

std::optional<HttpResponse> refuse_foreign_caller(const HttpRequest& request, const CallerPolicy& policy,
                                                  bool plugin_route) {
  if (auto host = request.header("host"); host && !host_allowed(*host, policy.port))
    return text_response(403, "Host not allowed");
  if (auto origin = request.header("origin"); origin && !origin_allowed(*origin, policy, plugin_route))
    return text_response(403, "Origin not allowed");
  return std::nullopt;
}

}  // namespace tavrin::daemon::server
