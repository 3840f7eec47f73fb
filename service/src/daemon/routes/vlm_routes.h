// The vision-model routes: POST /vlm/resume (closes the caption circuit breaker), POST
// /vlm/caption-assets (captions named photos now; this edition has no local vision runtime and
// refuses with "no_local_captioning"), POST
// /vlm/model-pull-consent (stores the user's answer to the first model download and, on a yes,
// starts getting the model in the background) and POST /sidecar/vlm/restart (stops the SwiftLM
// sidecar; this edition starts no new one).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

#include "daemon/server/router.h"

namespace tavrin::integrations::ollama {
class OllamaClient;
}

namespace tavrin::daemon::server {

void register_vlm_routes(Router& router);

// The pull started by a consent: kind "vlm"; a failure is only logged.
boost::asio::awaitable<void> run_vlm_model_pull(std::shared_ptr<integrations::ollama::OllamaClient> client,
                                                std::string model);

}  // namespace tavrin::daemon::server
