// The session a request comes from, as the sessions' doors tell sessions apart
// (utils/doors/door_peers.h): a call through a door is always that door's session's, never the
// person's (the person's own programs never come through a door, and the person is known by the
// token alone). A door call whose session the service does not hold is refused before any route
// runs. A route open to rounds that acts on a file acts for the calling round only: on the vault
// as it sees it (the person's work tree and its own layer, never another round's), and what it
// makes lands in that round's layer, to come back with its take-back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "daemon/server/http_types.h"
#include "platform/owned_fd.h"

namespace tavrin::services {
struct RoundWorld;
}

namespace tavrin::daemon::server {

// The words of a door call whose session the service does not hold (yet, or any more).
inline constexpr std::string_view kRoundNotKnown = "this round is not known yet";

struct RoundCaller {
  std::string session;
  std::string identity;  // the identity it started for; empty: none known
  std::filesystem::path vault;
  // Its layer's upper folder as the service reads it (empty: it has none, or its space is gone),
  // and as it is named for others that read it (services/round_take/round_layer.h).
  std::filesystem::path upper;
  std::filesystem::path named_upper;
  // Its root folder, as its door took the call, where it is its sandbox's (none: it could not be
  // opened, or is none of its sandbox's).
  std::shared_ptr<const platform::OwnedFd> root;
};

// Where what a route makes for `round` in `vault` (as the configuration names it) is made: in its
// world (services/round_paths.h), in its layer, to reach the person only with its take; or why it
// cannot be (its layer's space is gone, or the caller's root is none of its sandbox's). Blocking.
Result<services::RoundWorld> round_caller_world(const RoundCaller& round, const std::filesystem::path& vault);

// The session whose door the call came through; none for a call that came through none.
std::optional<std::string> door_session(const HttpRequest& request);

// The calling round nobody watches: every call through a door but a session's the person watches
// (which works in the vault as it is). A session the service does not hold is a round with no
// layer and no identity, for which nothing is made. None for a call through no door. Blocking (it
// reads the layers' records).
std::optional<RoundCaller> round_caller(const HttpRequest& request);

// A 403 answer in `words` for a call from a round nobody watches (round_caller); none for every
// other call. Blocking.
std::optional<HttpResponse> refuse_round_call(const HttpRequest& request, std::string_view words);

// The 403 refusal of a call through a door whose session the service does not hold, in words
// ("this round is not known yet"); none for every other call.
std::optional<HttpResponse> refuse_unknown_round(const HttpRequest& request);

}  // namespace tavrin::daemon::server
