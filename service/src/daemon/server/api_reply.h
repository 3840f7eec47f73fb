// Replies that handlers write: the ApiReply envelope (`ok` and either `error` or the handler's
// own keys) or a route's bare record, as JSON with status 200. Values built from key and value
// pairs come out with their keys in byte order. A reply that cannot be written becomes a
// plain-text answer with status 500.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "daemon/server/http_types.h"

namespace tavrin::daemon::server {

// {"ok": true} plus the keys of `fields` (an object).
HttpResponse api_ok(nlohmann::json fields = nlohmann::json::object());
// {"error": error, "ok": false}.
HttpResponse api_error(std::string error);
// Any JSON value as the whole reply.
HttpResponse json_reply(const nlohmann::json& value);
HttpResponse json_reply(const nlohmann::ordered_json& value);

// The header that marks a reply given in place of a subsystem this service does not have yet.
inline constexpr std::string_view kUnavailableHeader = "X-Subsystem-Unavailable";
// `reply` marked with kUnavailableHeader carrying `why`, a sentence that names the missing
// subsystem. The body keeps the shape callers read, so a caller that only reads the body goes on.
HttpResponse mark_unavailable(HttpResponse reply, std::string_view why);

}  // namespace tavrin::daemon::server
