// POST /naf/maps: the map screens' list, scan, create, archive and restore of the vault's growth
// maps. One action per request; every outcome is a JSON object with `ok` (and `error` when
// false), status 200, keys in byte order. A body that is not JSON is refused before.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

// The body's `map` text; empty when the body is no object or `map` is absent or not a string.
std::string naf_maps_body_map(const nlohmann::json& body);

// Answers one request body. "scan" (and "create" unless `scan` is false) starts the map's growth
// round through the round trigger and carries its reply under `round`; "archive" first ends the
// map's running rounds and lists them under `stopped`. Never fails as a whole.
boost::asio::awaitable<nlohmann::json> handle_naf_maps(std::shared_ptr<DaemonState> state,
                                                       nlohmann::json body);

void register_naf_maps_routes(Router& router);

}  // namespace tavrin::daemon::server
