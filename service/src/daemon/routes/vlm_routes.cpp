/*
 * Serves the vision-model routes around three pieces of shared daemon state: the caption circuit
 * breaker, the SwiftLM sidecar slot and the saved configuration. Resume closes the breaker, while
 * restart empties the slot and stops what was in it. A consent is saved first, and a yes then
 * starts a detached coroutine: the same sidecar stop on the SwiftLM backend, a model pull on the
 * other. Blocking work inside these coroutines goes through the blocking helpers.
 */
#include "daemon/routes/vlm_routes.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "daemon/server/api_reply.h"
#include "daemon/server/json_body.h"
#include "daemon/state.h"
#include "integrations/ollama/client.h"
#include "integrations/ollama/port_discovery.h"
#include "integrations/other_editions/swiftlm/sidecar.h"
#include "services/config_service.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::daemon::server {

namespace asio = boost::asio;
namespace ollama = integrations::ollama;

namespace {

constexpr std::string_view kLog = "tavrin::daemon::server::vlm_routes";

// The flag starts as false, so a default-made body counts as a refusal.
struct VlmModelPullConsentBody {
  bool granted = false;
};
template <class V>
void describe(V& v, VlmModelPullConsentBody& r) {
  v.record("VlmModelPullConsentBody");
  v(codec::field("granted", r.granted));
}

struct CaptionAssetsBody {
  std::vector<std::string> uuids;
};
template <class V>
void describe(V& v, CaptionAssetsBody& r) {
  v.record("CaptionAssetsBody");
  v(codec::field("uuids", r.uuids));
}

// Only the life-logging edition ships a vision runtime; this one answers every non-empty request
// with the refusal, and its callers go on with the text recognised in the photos.
asio::awaitable<HttpResponse> handle_vlm_caption_assets(std::shared_ptr<DaemonState>, HttpRequest request) {
  auto body = read_json_body<CaptionAssetsBody>(request);
  if (!body) co_return std::move(body.error());
  // Tells an empty request apart from a refused one: {"uuids":[]} gets "no_uuids", while a list
  // with one entry gets "no_local_captioning".
  if (body->uuids.empty()) co_return json_reply(nlohmann::json{{"ok", false}, {"reason", "no_uuids"}});
  co_return json_reply(nlohmann::json{{"ok", false}, {"reason", "no_local_captioning"}});
}

asio::awaitable<HttpResponse> handle_vlm_resume(std::shared_ptr<DaemonState> state, HttpRequest) {
  // One atomic exchange: of two calls at once only one sees the breaker open and announces it.
  const bool was_open = state->vlm_circuit_open.exchange(false);
  {
    // The write guard lives only in this block, so it is released before the event goes out.
    auto reason = co_await state->vlm_circuit_reason.write();
    *reason = std::nullopt;
  }
  // A second resume in a row finds the breaker closed: it emits nothing and answers was_open
  // false, though it clears the reason again.
  if (was_open) state->emitter->emit("vlm-circuit-reset", nlohmann::json::object());
  co_return api_ok({{"was_open", was_open}});
}

// Stops the SwiftLM sidecar, if one runs, and clears the warming flag. An empty slot stays empty.
asio::awaitable<void> stop_swiftlm_sidecar(DaemonState& state) {
  // Two ways to hold nothing: an empty optional or a null pointer inside it. Both are tested
  // before the stop.
  std::optional<std::shared_ptr<integrations::swiftlm::SwiftlmSidecar>> running;
  {
    auto slot = co_await state.swiftlm_sidecar.write();
    // Taking the sidecar out under the lock makes this call its sole stopper, as a concurrent call
    // finds the slot empty. The guard ends with the block, so the slow stop runs without holding
    // up users of the slot.
    running = std::exchange(*slot, std::nullopt);
  }
  if (running && *running) {
    // Captures its own shared pointer, which keeps the sidecar alive while the blocking thread
    // works on it.
    auto stop = [sidecar = *running]() -> Result<> {
      return integrations::swiftlm::swiftlm_sidecar_stop(*sidecar);
    };
    // A failed stop is logged and not passed on, so the flag below is cleared in either case and
    // callers carry on.
    if (auto stopped = co_await utils::spawn_blocking_and_wait(std::move(stop)); !stopped)
      TV_WARN(kLog, "Failed to stop the SwiftLM sidecar: {}", stopped.error().to_string());
  }
  state.swiftlm_warming.exchange(false);
}

asio::awaitable<HttpResponse> handle_sidecar_vlm_restart(std::shared_ptr<DaemonState> state, HttpRequest) {
  // Loaded before anything is stopped, so a configuration that cannot be read leaves the sidecar
  // running.
  auto config = utils::run_blocking(services::load_app_config);
  if (!config) co_return api_error("config load failed: " + config.error().to_string());
  co_await stop_swiftlm_sidecar(*state);
  // The backend only chooses the name in the answer; the sidecar is stopped under either setting.
  // Every value other than swiftlm is reported as "Ollama".
  const char* backend = config->vlm_backend == models::VlmBackend::swiftlm ? "Swiftlm" : "Ollama";
  co_return api_ok({{"backend", backend}, {"swiftlm_running", false}});
}

// The consent's follow-up on the SwiftLM backend: the restart's work, its answer dropped.
asio::awaitable<void> restart_swiftlm_after_consent(std::shared_ptr<DaemonState> state) {
  co_await stop_swiftlm_sidecar(*state);
}

// The consent's follow-up on the Ollama backend. Finding the server's port probes sockets, so it
// happens here, after the route has answered.
asio::awaitable<void> pull_after_consent(std::string model) {
  auto resolve = []() -> Result<std::string> { return ollama::ollama_base_url(); };
  Result<std::string> base_url = co_await utils::spawn_blocking_and_wait(std::move(resolve));
  // A failed port search does not end the pull; it goes on with the address built from the default
  // port.
  auto client = ollama::ollama_client_new(base_url ? *base_url
                                                   : ollama::ollama_base_url_for(ollama::kDefaultOllamaPort));
  co_await run_vlm_model_pull(std::move(client), std::move(model));
}

// The order matters: parse, load, save, then start the follow-up. An error in the first three
// returns early, so no download starts on an answer that was not stored. A refusal is saved in the
// same way and starts nothing.
asio::awaitable<HttpResponse> handle_vlm_model_pull_consent(std::shared_ptr<DaemonState> state,
                                                            HttpRequest request) {
  auto body = read_json_body<VlmModelPullConsentBody>(request);
  if (!body) co_return std::move(body.error());
  auto config = utils::run_blocking(services::load_app_config);
  if (!config) co_return api_error("config load failed: " + config.error().to_string());
  config->vlm_model_pull_consent = body->granted;
  if (auto saved = utils::run_blocking([&] { return services::config_save_and_cache(*config); }); !saved)
    co_return api_error("config save failed: " + saved.error().to_string());

  if (body->granted) {
    // The follow-up runs on this coroutine's executor but detached, so the reply does not wait for
    // it. It can outlive this handler, which is why both follow-ups take their arguments by value.
    // The model name is copied, because the reply below still reads it.
    auto executor = co_await asio::this_coro::executor;
    if (config->vlm_backend == models::VlmBackend::swiftlm)
      asio::co_spawn(executor, restart_swiftlm_after_consent(state), asio::detached);
    else
      asio::co_spawn(executor, pull_after_consent(config->vlm_model), asio::detached);
  }
  co_return api_ok({{"granted", body->granted}, {"model", config->vlm_model}});
}

}  // namespace

// Owns its client and name through by-value parameters, so both last for the whole streamed pull
// even when the coroutine that started it was detached.
asio::awaitable<void> run_vlm_model_pull(std::shared_ptr<ollama::OllamaClient> client, std::string model) {
  const std::string kind = "vlm";
  auto pulled = co_await ollama::ollama_pull_model_streamed(*client, model, kind);
  if (!pulled)
    TV_WARN(kLog, "vlm/model-pull-consent: pull of '{}' failed: {}", model, pulled.error().to_string());
}

void register_vlm_routes(Router& router) {
  router.post("/vlm/resume",
              open_to_rounds("resumes the captions the person's settings ask for; changes no setting"),
              handle_vlm_resume);
  router.post("/vlm/caption-assets",
              open_to_rounds(
                  "queues the service's own captions of the vault's photos; nothing of a round's is written"),
              handle_vlm_caption_assets);
  // The one route here that saves configuration, and the one registered as person_only; the other
  // three are open to rounds.
  router.post("/vlm/model-pull-consent", person_only, handle_vlm_model_pull_consent);
  router.post("/sidecar/vlm/restart",
              open_to_rounds("restarts the vision engine the person's settings name; changes no setting"),
              handle_sidecar_vlm_restart);
}

}  // namespace tavrin::daemon::server
