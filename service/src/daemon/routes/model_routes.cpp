/*
 * Answers whether the speech model and the agents' Ollama model are present, and starts their
 * downloads in the background. Every handler loads the config afresh and works on the model named
 * there, so a changed setting counts from the next request on. The speech routes read and claim a
 * fetch record shared through the transcription code, which lets the status route follow a
 * download. The Ollama routes first check that the local backend is chosen, then call
 * ensure_ollama_on_demand before going on. Downloads outlive their request, so the tasks own their
 * model name.
 */
#include "daemon/routes/model_routes.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "codec/describe.h"
#include "daemon/server/api_reply.h"
#include "daemon/sidecars/ollama_on_demand.h"
#include "daemon/state.h"
#include "integrations/ollama/client.h"
#include "integrations/ollama/port_discovery.h"
#include "integrations/transcription/whisper_model_download.h"
#include "integrations/transcription/whisper_model_files.h"
#include "services/config_service.h"
#include "services/model_tags.h"
#include "text/trim.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::daemon::server {

namespace asio = boost::asio;
namespace ollama = integrations::ollama;
namespace speech = integrations::transcription;
using nlohmann::json;

namespace {

constexpr std::string_view kLog = "tavrin::daemon::server::model_routes";
// Sent as `why` by the status route when the model name is blank. The prefetch route uses the text
// below, which also covers cloud tags.
constexpr std::string_view kNoLocalModel =
    "No local model is set for this PC — it may not have enough memory for one.";
constexpr std::string_view kNothingToFetch = "There is no local model to fetch for this PC.";

// The speech model's state: {bytes_expected, bytes_present, downloading, error, model, ready};
// `error` is why the last fetch of a missing model failed.
json whisper_fields(const std::string& variant, bool ready) {
  const speech::WhisperModelBytes bytes = speech::whisper_model_bytes(variant);
  const speech::WhisperModelFetchState fetch = speech::whisper_model_fetch_state(variant);
  // An earlier failure is shown only while the model is missing: once `ready` is true, `error` is
  // null whatever the record holds. `bytes_expected` is null when no size is known for the model.
  return json{{"model", variant},
              {"ready", ready},
              {"bytes_present", bytes.present},
              {"bytes_expected", bytes.expected ? json(*bytes.expected) : json(nullptr)},
              {"downloading", fetch.downloading},
              {"error", !ready && fetch.failure ? json(*fetch.failure) : json(nullptr)}};
}

// A failed check counts as not ready.
bool whisper_ready(const std::string& variant) {
  auto status = speech::whisper_model_status(variant);
  // Two questions in one: did the check itself succeed, and did it say yes.
  return status && *status;
}

// An installed name matches the model as it is, or once every trailing ":latest" is gone.
bool installed_matches(std::string_view installed, std::string_view model) {
  // Each turn drops one suffix from the installed name: "o:latest:latest" is tried whole, then as
  // "o:latest", then as "o". The configured name is never shortened, and "prefix-more" does not
  // match "prefix".
  for (;;) {
    if (installed == model) return true;
    if (!installed.ends_with(":latest")) return false;
    installed.remove_suffix(std::string_view(":latest").size());
  }
}

// The port is looked up again for each client, so nothing about the server is kept between
// requests. The lookup goes through run_blocking like the config loads.
std::shared_ptr<ollama::OllamaClient> local_ollama_client() {
  const std::uint16_t port = utils::run_blocking([] { return ollama::ollama_port_or_default(); });
  return ollama::ollama_client_new(ollama::ollama_base_url_for(port));
}

asio::awaitable<HttpResponse> handle_whisper_status(std::shared_ptr<DaemonState>, HttpRequest) {
  auto config = utils::run_blocking(services::load_app_config);
  if (!config) co_return api_error("config load failed: " + config.error().to_string());
  const std::string& variant = config->whisper_model;
  co_return api_ok(utils::run_blocking([&] { return whisper_fields(variant, whisper_ready(variant)); }));
}

asio::awaitable<HttpResponse> handle_whisper_prefetch(std::shared_ptr<DaemonState>, HttpRequest) {
  auto config = utils::run_blocking(services::load_app_config);
  if (!config) co_return api_error("config load failed: " + config.error().to_string());
  // A copy, since the name is also handed to a task that goes on after this handler has returned.
  const std::string variant = config->whisper_model;
  const bool ready = utils::run_blocking([&] { return whisper_ready(variant); });
  // One download state with the fetch a transcription starts: a fetch of this model that runs
  // already is the one asked for, and this one shows as downloading from the answer on.
  if (!ready && speech::claim_whisper_model_fetch(variant))
    asio::co_spawn(co_await asio::this_coro::executor, run_whisper_prefetch(variant), asio::detached);
  // Read after the claim, so the reply already shows the download. `ready` is the value from
  // before it, which keeps `ready` and `started` opposites.
  json fields = utils::run_blocking([&] { return whisper_fields(variant, ready); });
  // Also true when the claim was refused because a fetch of this model is already running: the
  // caller gets the download asked for either way.
  fields["started"] = !ready;
  co_return api_ok(std::move(fields));
}

asio::awaitable<HttpResponse> handle_dreamer_model_status(std::shared_ptr<DaemonState> state, HttpRequest) {
  auto config = utils::run_blocking(services::load_app_config);
  if (!config) co_return api_error("config load failed: " + config.error().to_string());
  if (config->claude_backend != models::ClaudeBackend::ollama_local)
    co_return api_ok({{"applies", false}, {"backend", codec::enum_word(config->claude_backend)}});
  // Comes after the backend check, so with another backend the on-demand step is never reached.
  co_await ensure_ollama_on_demand(*state);
  // A name of nothing but blanks counts as no model; the reply carries the trimmed name.
  const std::string model(text::trim_ascii(config->claude_ollama_model));
  if (model.empty())
    co_return json_reply(
        json{{"ok", false}, {"applies", true}, {"model", ""}, {"ready", false}, {"why", kNoLocalModel}});

  auto client = local_ollama_client();
  auto installed = co_await ollama::ollama_list_models(*client);
  // `ready` has a third value here: null means the question could not be answered, while false
  // means Ollama answered and the model is not in its list. `ok` stays true.
  if (!installed)
    co_return api_ok({{"applies", true},
                      {"model", model},
                      {"ready", nullptr},
                      {"why", "could not ask ollama: " + installed.error().to_string()}});
  bool ready = false;
  for (const auto& name : *installed) ready = ready || installed_matches(name, model);
  co_return api_ok({{"applies", true}, {"model", model}, {"ready", ready}, {"why", nullptr}});
}

asio::awaitable<HttpResponse> handle_dreamer_model_prefetch(std::shared_ptr<DaemonState> state, HttpRequest) {
  auto config = utils::run_blocking(services::load_app_config);
  if (!config) co_return api_error("config load failed: " + config.error().to_string());
  if (config->claude_backend != models::ClaudeBackend::ollama_local)
    co_return api_ok(
        {{"applies", false}, {"started", false}, {"backend", codec::enum_word(config->claude_backend)}});
  co_await ensure_ollama_on_demand(*state);
  const std::string model(text::trim_ascii(config->claude_ollama_model));
  // A cloud tag is turned away along with a blank name, as neither leaves anything to download.
  if (model.empty() || services::is_ollama_cloud_model_tag(model))
    co_return json_reply(json{
        {"ok", false}, {"applies", true}, {"started", false}, {"model", model}, {"why", kNothingToFetch}});
  // No claim is taken here, unlike in the speech route, and `started` says only that the task was
  // spawned, not that the pull will succeed.
  asio::co_spawn(co_await asio::this_coro::executor, run_dreamer_model_pull(model), asio::detached);
  co_return api_ok({{"applies", true}, {"started", true}, {"model", model}});
}

}  // namespace

// Must follow a successful claim_whisper_model_fetch for the same variant. The by-value parameter
// lives in the coroutine frame and so lasts as long as the download.
asio::awaitable<void> run_whisper_prefetch(std::string variant) {
  auto fetching = speech::run_claimed_whisper_model_fetch(variant);
  auto done = co_await std::move(fetching);
  if (done)
    TV_INFO(kLog, "models/whisper/prefetch: '{}' ready at {}", variant, done->string());
  else
    TV_WARN(kLog, "models/whisper/prefetch: '{}' failed: {}", variant, done.error().to_string());
}

asio::awaitable<void> run_dreamer_model_pull(std::string model) {
  auto client = local_ollama_client();
  // A named local, so that it stays alive across the suspended pull together with `client` and
  // `model`.
  const std::string kind = "dreamer";
  auto pulled = co_await ollama::ollama_pull_model_streamed(*client, model, kind);
  // The log is where the result goes; the dreamer status route asks Ollama which models are
  // installed and knows nothing of this pull.
  if (pulled)
    TV_INFO(kLog, "models/dreamer/prefetch: '{}' ready", model);
  else
    TV_WARN(kLog, "models/dreamer/prefetch: '{}' failed: {}", model, pulled.error().to_string());
}

// The prefetch routes are person_only because they start downloads; the status routes are open to
// rounds.
void register_model_routes(Router& router) {
  router.get("/models/whisper/status", open_to_rounds("reads the service's state and changes nothing"),
             handle_whisper_status);
  router.post("/models/whisper/prefetch", person_only, handle_whisper_prefetch);
  router.get("/models/dreamer/status", open_to_rounds("reads the service's state and changes nothing"),
             handle_dreamer_model_status);
  router.post("/models/dreamer/prefetch", person_only, handle_dreamer_model_prefetch);
}

}  // namespace tavrin::daemon::server
