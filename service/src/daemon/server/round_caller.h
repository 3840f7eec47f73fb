// The round a request comes from, as the sessions' doors tell sessions apart
// (utils/doors/door_peers.h): a call without the person's token that a door passed on from one of
// this service's rounds. A route open to rounds that acts on a file acts for that round only: on
// the vault as it sees it (the person's work tree and its own layer, never another round's), and
// what it makes lands in that round's layer, to come back with its take-back.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "daemon/server/http_types.h"
#include "platform/owned_fd.h"

namespace tavrin::daemon::server {

struct RoundCaller {
  std::string session;
  std::filesystem::path vault;
  // Its layer's upper folder as the service reads it (empty: the layer's space is gone), and as
  // it is named for others that read it (services/round_take/round_layer.h).
  std::filesystem::path upper;
  std::filesystem::path named_upper;
  // Its root folder, as its door took the call (none: it could not be opened).
  std::shared_ptr<const platform::OwnedFd> root;
};

// None for a call with the person's token, and for every caller that is no round of this
// service. Blocking (it reads the layers' records).
std::optional<RoundCaller> round_caller(const HttpRequest& request);

}  // namespace tavrin::daemon::server
