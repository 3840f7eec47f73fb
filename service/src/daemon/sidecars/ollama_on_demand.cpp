/*
 * Confirms that the Ollama server in the state's slot is still alive, or starts another one. Each
 * call takes the slot's write lock first, so a second caller waits and then checks the handle the
 * first one left. With no live handle it looks up the program, builds a new sidecar and starts it
 * on the blocking pool. A handle enters the slot only after its start succeeded.
 */
#include "daemon/sidecars/ollama_on_demand.h"

#include "base/log.h"
#include "daemon/state.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::daemon {

namespace ollama = integrations::ollama;

namespace {
constexpr std::string_view kLog = "tavrin::daemon::sidecars::ollama_on_demand";
}

const OllamaOnDemandSetup& default_ollama_on_demand_setup() {
  static const OllamaOnDemandSetup setup{&ollama::ollama_bundled_binary_path,
                                         &ollama::ollama_sidecar_default_options};
  return setup;
}

boost::asio::awaitable<bool> ensure_ollama_on_demand(DaemonState& state, const OllamaOnDemandSetup& setup) {
  // The slot stays locked for the whole check-and-start, so calls at the same moment start one
  // server and share its handle instead of each starting (and then stopping) their own.
  auto slot = co_await state.ollama_sidecar.write();
  // An empty optional and a null pointer both mean there is no server to check.
  if (*slot && **slot) {
    // The lambda holds its own shared_ptr, so the sidecar stays alive while the blocking pool uses
    // it.
    auto check = [sidecar = **slot]() -> Result<bool> { return ollama::ollama_sidecar_check(*sidecar); };
    Result<bool> alive = co_await utils::spawn_blocking_and_wait(std::move(check));
    // A check that returns an error counts as a gone server, just like one that returns false.
    if (alive && *alive) co_return true;
    TV_WARN(kLog, "ollama: the server this daemon was using is gone; starting another");
    *slot = std::nullopt;
  }

  std::optional<std::filesystem::path> program = setup.find_program();
  if (!program) co_return false;
  auto sidecar = std::make_shared<ollama::OllamaSidecar>(setup.options());
  auto start = [sidecar, program = *program]() -> Result<> {
    return ollama::ollama_sidecar_start(*sidecar, program);
  };
  Result<> started = co_await utils::spawn_blocking_and_wait(std::move(start));
  if (!started) {
    TV_WARN(kLog, "ollama: could not start on demand: {}", started.error().to_string());
    co_return false;
  }
  TV_INFO(kLog, "ollama: started on demand for the local engine");
  *slot = sidecar;
  co_return true;
}

boost::asio::awaitable<bool> ensure_ollama_on_demand(DaemonState& state) {
  co_return co_await ensure_ollama_on_demand(state, default_ollama_on_demand_setup());
}

}  // namespace tavrin::daemon
