#include "daemon/server/person_routes.h"

#include <nlohmann/json.hpp>

#include "client/person_token.h"
#include "text/case.h"

namespace tavrin::daemon::server {
namespace {

constexpr std::string_view kRefusal =
    "This is the person's own to do, from the Quobel app: the request did not carry the person's token, "
    "so it was refused and nothing was changed.";

}  // namespace

bool carries_person_token(const HttpRequest& request) {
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
  HttpResponse refused = json_text_response(nlohmann::json{{"ok", false}, {"error", kRefusal}}.dump());
  refused.status = 403;
  return refused;
}

}  // namespace tavrin::daemon::server
