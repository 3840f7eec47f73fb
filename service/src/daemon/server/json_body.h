// Reading a route's JSON body record before its handler runs, with the refusals every route
// shares (plain text, no reply envelope):
//   415 "Expected request with `Content-Type: application/json`"  no JSON content type
//   400 "Failed to parse the request body as JSON: <reader text>" not JSON
//   422 "Failed to deserialize the JSON body into the target type: <key path>: <reader text>"
//       (also for a text that holds a NUL: "<key path>: must not contain a NUL character")
// Text after the first complete value is not looked at. (413 for an oversized body comes from
// the server, which never hands such a body on.)
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_read.h"
#include "daemon/server/http_types.h"
#include "utils/nul_text.h"

namespace tavrin::daemon::server {

// True for "application/json" and "application/<anything>+json", parameters ignored.
bool declares_json(std::optional<std::string_view> content_type);

// The 400 (malformed) or 422 (mismatch) answer for a body that the reader refused with `error`.
HttpResponse body_refusal(std::string_view body, const codec::JsonReadError& error);

// The key path of the value at byte `offset` of `text`, where a reader error stopped
// ("days[0].date"), empty at the top level. At a closing brace it is the path of that object.
std::string json_key_path_at(std::string_view text, std::size_t offset);

HttpResponse unsupported_media_type();

// The 422 answer for a body whose text at `key_path` holds a NUL (utils/nul_text.h).
HttpResponse nul_refusal(std::string_view key_path);

template <class T>
std::expected<T, HttpResponse> read_json_body(const HttpRequest& request) {
  if (!declares_json(request.header("content-type"))) return std::unexpected(unsupported_media_type());
  auto record = codec::read_json_text<T>(request.body, codec::TrailingText::ignore);
  if (!record) return std::unexpected(body_refusal(request.body, record.error()));
  if (auto key = utils::first_nul_field(*record)) return std::unexpected(nul_refusal(*key));
  return std::move(*record);
}

// For routes whose body is optional: any refusal counts as no body.
template <class T>
std::optional<T> read_optional_json_body(const HttpRequest& request) {
  auto record = read_json_body<T>(request);
  if (!record) return std::nullopt;
  return std::move(*record);
}

}  // namespace tavrin::daemon::server
