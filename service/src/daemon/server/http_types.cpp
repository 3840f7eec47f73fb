/*
 * Finds request headers by name and builds the plain-text, bodiless and JSON replies that handlers
 * return.
 */
#include "daemon/server/http_types.h"

namespace tavrin::daemon::server {

// Compares exactly, so `lower_name` must be lower-case; the view returned points into `headers`
// and lasts only while they are unchanged.
std::optional<std::string_view> HttpRequest::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return value;
  return std::nullopt;
}

HttpResponse text_response(unsigned status, std::string text) {
  HttpResponse r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  r.body = std::move(text);
  return r;
}

HttpResponse empty_response(unsigned status) {
  HttpResponse r;
  r.status = status;
  return r;
}

HttpResponse json_text_response(std::string json_text) {
  HttpResponse r;
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = std::move(json_text);
  return r;
}

}  // namespace tavrin::daemon::server
