#include "daemon/server/round_caller.h"

#include "daemon/server/person_routes.h"
#include "integrations/agents/session_repository.h"
#include "utils/doors/door_peers.h"

namespace tavrin::daemon::server {

std::optional<RoundCaller> round_caller(const HttpRequest& request) {
  if (!request.door_peer || carries_person_token(request)) return std::nullopt;
  auto round = integrations::agents::round_of_caller(request.door_peer->user_namespaces);
  if (!round) return std::nullopt;
  return RoundCaller{round->session, round->vault, round->upper, round->named_upper, request.door_peer->root};
}

}  // namespace tavrin::daemon::server
