// The model routes: whether the two local models the service may need are on this machine, and
// fetching them ahead of their first use. GET /models/whisper/status and POST
// /models/whisper/prefetch for the speech model named by `whisper_model`; GET
// /models/dreamer/status and POST /models/dreamer/prefetch for the agents' Ollama model, which
// matters only with `claude_backend` "ollama_local". A prefetch answers at once and leaves the
// download to a background task whose end is only logged.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

void register_model_routes(Router& router);

// The background tasks of the two prefetch routes; a failure is logged, never published.
boost::asio::awaitable<void> run_whisper_prefetch(std::string variant);
boost::asio::awaitable<void> run_dreamer_model_pull(std::string model);

}  // namespace tavrin::daemon::server
