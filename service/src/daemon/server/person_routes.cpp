#include "daemon/server/person_routes.h"

#include <nlohmann/json.hpp>

#include "client/person_token.h"
#include "text/case.h"

namespace tavrin::daemon::server {
namespace {

constexpr std::string_view kRefusal =
    "This is the person's own to do, from the Quobel app: the request did not carry the person's token, "
    "so it was refused and nothing was changed.";
constexpr std::string_view kRoundRefusal =
    "This is the person's own to do, from the Quobel app: a call from a round's session is never the "
    "person's, whatever it carries, so it was refused and nothing was changed.";

}  // namespace

bool carries_person_token(const HttpRequest& request) {
  // The person's own programs never come through a session's door: a call that did is a round's.
  if (request.door_peer) return false;
  std::size_t offered = 0;
  std::string_view token;
  const std::string header = text::ascii_lower(client::kPersonTokenHeader);
  for (const auto& [name, value] : request.headers)
    if (name == header) {
      ++offered;
      token = value;
    }
  // One header, the token itself: two could be read apart by a proxy and by us.
  return offered == 1 && client::person_token_matches(token);
}

std::optional<HttpResponse> refuse_without_person_token(const HttpRequest& request) {
  if (carries_person_token(request)) return std::nullopt;
  HttpResponse refused = json_text_response(
      nlohmann::json{{"ok", false}, {"error", request.door_peer ? kRoundRefusal : kRefusal}}.dump());
  refused.status = 403;
  return refused;
}

}  // namespace tavrin::daemon::server
