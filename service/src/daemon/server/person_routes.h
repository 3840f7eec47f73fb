// The person's token on a request: how the service tells the person's app from every other
// local caller (an agent's round above all). Which routes need it is said where each route is
// registered (Caller in router.h): every route is the person's unless its registration opens it
// to rounds, with the reason.
#pragma once

#include <optional>

#include "daemon/server/http_types.h"

namespace tavrin::daemon::server {

// Whether the request is the person's: exactly one header, the token itself, on a call that came
// through no session's door (utils/doors/door_peers.h; a door's call is a round's whatever it
// carries).
bool carries_person_token(const HttpRequest& request);

// A 403 JSON answer when the request does not carry the person's token; none when it does.
// The token is read from the private folder for each check (a token made anew is honoured at
// once) and compared in constant time; it is never logged.
std::optional<HttpResponse> refuse_without_person_token(const HttpRequest& request);

}  // namespace tavrin::daemon::server
