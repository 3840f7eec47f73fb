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

}  // namespace tavrin::daemon::server
