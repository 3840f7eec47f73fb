// The routes that say how the service is: GET /status, GET /health, GET /prerequisites,
// GET /resources/history, GET and POST /power-state, POST /defaults/recommend.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string_view>

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

void register_status_routes(Router& router);

// "stalled" when the heartbeat is over 600 s old with work queued and no transcription
// running; "ok" otherwise.
std::string_view health_verdict(std::uint64_t heartbeat_age_secs, std::uint64_t pending_items,
                                bool transcription_active);

boost::asio::awaitable<HttpResponse> handle_status(std::shared_ptr<DaemonState> state, HttpRequest request);
boost::asio::awaitable<HttpResponse> handle_health(std::shared_ptr<DaemonState> state, HttpRequest request);

}  // namespace tavrin::daemon::server
