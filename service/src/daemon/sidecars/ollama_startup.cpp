/*
 * Decides at the workers' start whether Ollama is needed, starts it if so, and reports the outcome
 * on the console. The decision uses the effective features, not the raw configuration. A started
 * sidecar is handed to a detached task that puts it in the state's slot, so this code returns
 * without waiting for the slot to be filled. A missing program or a failed start only changes the
 * line that is printed.
 */
#include "daemon/sidecars/ollama_startup.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <fmt/format.h>

#include "daemon/state.h"
#include "integrations/ollama/client.h"
#include "models/derived_settings.h"
#include "utils/async/blocking_bridge.h"
#include "utils/async/runtime.h"

namespace tavrin::daemon {

namespace ollama = integrations::ollama;

namespace {

// The name shown for the engine in the "not started" line.
std::string_view engine_variant(models::ClaudeBackend backend) {
  switch (backend) {
    case models::ClaudeBackend::anthropic:
      return "Anthropic";
    case models::ClaudeBackend::ollama_local:
      return "OllamaLocal";
    case models::ClaudeBackend::ollama_cloud:
      return "OllamaCloud";
    case models::ClaudeBackend::swiftlm_local:
      return "SwiftlmLocal";
  }
  // Reached only by a value outside the enumerators. With no default label in the switch, a
  // compiler can still warn when a new enumerator is not handled.
  return "Anthropic";
}

// Both pointers are taken by value, so the detached coroutine keeps the state and the sidecar
// alive after its caller has returned.
boost::asio::awaitable<void> store_sidecar(std::shared_ptr<DaemonState> state,
                                           std::shared_ptr<ollama::OllamaSidecar> sidecar) {
  co_await state->ollama_sidecar.set(std::move(sidecar));
}

}  // namespace

// Call it on a thread that belongs to a runtime: the task that fills the slot is spawned on the
// current one, and without one the slot is not filled.
void start_ollama_sidecar_for_workers(const models::AppConfig& config, std::shared_ptr<DaemonState> state,
                                      const OllamaOnDemandSetup& setup, const utils::ConsoleWrite& console) {
  const models::AppFeatures features = models::effective_app_features(config);
  const bool engine_uses_ollama = config.claude_backend == models::ClaudeBackend::ollama_local ||
                                  config.claude_backend == models::ClaudeBackend::ollama_cloud;
  // Captions are enough on their own; the engine counts only while the agent is on. With captions
  // off and the agent on, ollama_cloud starts the sidecar and anthropic does not.
  if (features.caption_photos || (features.claude_code && engine_uses_ollama)) {
    if (auto program = setup.find_program()) {
      auto sidecar = std::make_shared<ollama::OllamaSidecar>(setup.options());
      // Capturing by reference works because the result is needed, and waited for, before sidecar
      // and program leave scope.
      auto started = utils::run_blocking([&] { return ollama::ollama_sidecar_start(*sidecar, *program); });
      if (started) {
        console(fmt::format("  [sidecar] ollama — started from {}\n", program->string()));
        // A task of its own fills the slot, so readers may find it empty for a moment.
        if (utils::Runtime* runtime = utils::Runtime::current())
          boost::asio::co_spawn(runtime->io(), store_sidecar(std::move(state), std::move(sidecar)),
                                boost::asio::detached);
      } else {
        console(fmt::format("  [sidecar] ollama — failed to start: {}\n", started.error().to_string()));
      }
    } else {
      console(
          fmt::format("  [sidecar] ollama — bundled binary not found; VLM work will skip until a system "
                      "ollama is running on :{}\n",
                      ollama::kDefaultOllamaPort));
    }
  } else {
    console(
        fmt::format("  [sidecar] ollama — not started: photo captioning is off and the AI engine ({}) does "
                    "not run through "
                    "Ollama; it starts on demand if that changes\n",
                    engine_variant(config.claude_backend)));
  }
  // Independent of the branches above, so this line can follow whichever Ollama line was printed.
  if (features.caption_photos && config.vlm_backend == models::VlmBackend::swiftlm)
    console(
        "  [sidecar] swiftlm — vlm_backend==swiftlm but not Apple Silicon; expecting upgrade migration to "
        "flip to "
        "ollama on next launch\n");
}

}  // namespace tavrin::daemon
