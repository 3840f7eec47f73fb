// The model routes: whether the two local models the service may need are on this machine, and
// fetching them ahead of their first use. GET /models/whisper/status and POST
// /models/whisper/prefetch for the speech model named by `whisper_model`; GET
// /models/dreamer/status and POST /models/dreamer/prefetch for the agents' Ollama model, which
// matters only with `claude_backend` "ollama_local". A prefetch answers at once and leaves the
// download to a background task; the speech model's shares the record of the fetch a
// transcription starts, so the status route shows it downloading and, after, why it failed.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

void register_model_routes(Router& router);

// The background tasks of the two prefetch routes; their end is logged. The speech model's runs
// a fetch claimed with claim_whisper_model_fetch and keeps its failure for the status route.
boost::asio::awaitable<void> run_whisper_prefetch(std::string variant);
boost::asio::awaitable<void> run_dreamer_model_pull(std::string model);

}  // namespace tavrin::daemon::server
