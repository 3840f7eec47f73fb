// Which routes are the person's own. The API cannot tell a local caller by its address, so a
// route that changes what the person chose (configuration, sources, consents, the engine), sets
// a status only the person sets, reaches the person's own agent session, or sends or fetches on
// the person's behalf answers only a caller that shows the person's token, which only the app
// holds. Every other route is open to agents' rounds, whose tools need it. Both lists are here,
// and every route of the table is in one of them.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "daemon/server/http_types.h"

namespace tavrin::daemon::server {

struct RouteName {
  std::string_view method;
  std::string_view pattern;  // as registered, ":name" for captures
};

std::span<const RouteName> person_only_routes();
// Reviewed: what a round may call.
std::span<const RouteName> routes_open_to_rounds();

// Whether `method` (HEAD as GET) on the registered `pattern` is the person's only.
bool person_only_route(std::string_view method, std::string_view pattern);

// A 403 JSON answer when the request does not carry the person's token; none when it does.
// The token is read from the private folder for each check (a token made anew is honoured at
// once) and compared in constant time; it is never logged.
std::optional<HttpResponse> refuse_without_person_token(const HttpRequest& request);

}  // namespace tavrin::daemon::server
