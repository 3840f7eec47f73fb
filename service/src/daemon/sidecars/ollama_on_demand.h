// Making sure a local Ollama server runs before code talks to the local engine: the sidecar in
// the state's `ollama_sidecar` slot is checked, and a new one started when there is none or the
// one in use has gone. The slot is locked only around single reads and replacements, never
// across the check or the start, which run on the blocking pool.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <optional>

#include "integrations/ollama/sidecar.h"

namespace tavrin::daemon {

struct DaemonState;

// Where the program and the sidecar's files come from.
struct OllamaOnDemandSetup {
  std::function<std::optional<std::filesystem::path>()> find_program;
  std::function<integrations::ollama::OllamaSidecarOptions()> options;
};

// ollama_bundled_binary_path and this process's sidecar options.
const OllamaOnDemandSetup& default_ollama_on_demand_setup();

// True when, at the end, a sidecar is in the slot (alive already, or started now); false when
// none could be started (no program: nothing is logged). Of two calls that both start one,
// the first to store its handle wins and the other handle is dropped. `state` and `setup` must
// outlive the await.
boost::asio::awaitable<bool> ensure_ollama_on_demand(DaemonState& state, const OllamaOnDemandSetup& setup);
boost::asio::awaitable<bool> ensure_ollama_on_demand(DaemonState& state);

}  // namespace tavrin::daemon
