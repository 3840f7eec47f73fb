#include "daemon/server/round_caller.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "integrations/agents/session_repository.h"
#include "utils/doors/door_peers.h"

namespace tavrin::daemon::server {

std::optional<std::string> door_session(const HttpRequest& request) {
  if (!request.door_peer) return std::nullopt;
  return request.door_peer->session;
}

std::optional<RoundCaller> round_caller(const HttpRequest& request) {
  if (!request.door_peer) return std::nullopt;
  const utils::DoorPeer& peer = *request.door_peer;
  RoundCaller caller;
  caller.session = peer.session;
  auto round = integrations::agents::round_of_session(peer.session);
  if (!round) return caller;
  if (round->attended) return std::nullopt;
  caller.identity = round->identity;
  caller.vault = round->vault;
  caller.upper = round->upper;
  caller.named_upper = round->named_upper;
  // Its root only where the process that called runs in its sandbox (in its keeper's user
  // namespace): what is made there lands in its layer, never in the person's tree.
  if (round->keeper_user_ns && std::find(peer.user_namespaces.begin(), peer.user_namespaces.end(),
                                         *round->keeper_user_ns) != peer.user_namespaces.end())
    caller.root = peer.root;
  return caller;
}

std::optional<HttpResponse> refuse_unknown_round(const HttpRequest& request) {
  if (!request.door_peer || integrations::agents::session_known(request.door_peer->session))
    return std::nullopt;
  HttpResponse refused = json_text_response(nlohmann::json{{"ok", false}, {"error", kRoundNotKnown}}.dump());
  refused.status = 403;
  return refused;
}

}  // namespace tavrin::daemon::server
