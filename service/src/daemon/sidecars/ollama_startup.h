// The Ollama step of the workers' start: the sidecar is started (or a running server adopted)
// when photo captions or the agent engine need it, and put in the state's `ollama_sidecar` slot.
#pragma once

#include <memory>

#include "daemon/sidecars/ollama_on_demand.h"
#include "models/app_config.h"
#include "utils/console.h"

namespace tavrin::daemon {

// Blocks while the sidecar starts (seconds at most per candidate port); says what it did in one
// console line ("  [sidecar] ollama — ..."). Never fails the start: a server that does not start
// leaves the slot empty, and captions wait for one started elsewhere or on demand.
void start_ollama_sidecar_for_workers(const models::AppConfig& config, std::shared_ptr<DaemonState> state,
                                      const OllamaOnDemandSetup& setup, const utils::ConsoleWrite& console);

}  // namespace tavrin::daemon
