/*
 * Works out which agent round, if any, a request comes from, and turns that into a place to work
 * in or a 403. The request's door_peer names the session, round_caller joins it with the session's
 * stored record, and round_caller_world takes that result to open the round's world. The two
 * refuse functions return an answer to send, or nothing when the request may go on.
 */
#include "daemon/server/round_caller.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "integrations/agents/session_repository.h"
#include "services/round_paths.h"
#include "utils/doors/door_peers.h"

namespace tavrin::daemon::server {

Result<services::RoundWorld> round_caller_world(const RoundCaller& round,
                                                const std::filesystem::path& vault) {
  // Both parts can be missing on a caller from round_caller: a session with no record has neither,
  // and a root is set only for a process in the round's sandbox.
  if (round.upper.empty() || !round.root)
    return fail(
        ErrorKind::unavailable,
        "The round's own layer of the vault is gone, so nothing was made for it; it ends without it.");
  return services::open_round_world(*round.root, vault);
}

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
  // Still a round, though nothing is known of it: returning none here would let refuse_round_call
  // pass it like a call through no door.
  if (!round) return caller;
  // A watched session gives the same none as a call through no door; door_session still tells the
  // two apart.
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

namespace {

HttpResponse refused_in(std::string_view words) {
  HttpResponse refused = json_text_response(nlohmann::json{{"ok", false}, {"error", words}}.dump());
  refused.status = 403;
  return refused;
}

}  // namespace

std::optional<HttpResponse> refuse_round_call(const HttpRequest& request, std::string_view words) {
  if (!round_caller(request)) return std::nullopt;
  return refused_in(words);
}

std::optional<HttpResponse> refuse_unknown_round(const HttpRequest& request) {
  if (!request.door_peer || integrations::agents::session_known(request.door_peer->session))
    return std::nullopt;
  return refused_in(kRoundNotKnown);
}

}  // namespace tavrin::daemon::server
