/*
 * Answers the HTTP routes that tell how the service and its machine are doing, and takes in the
 * power state. The handlers are coroutines that collect values from the shared DaemonState or from
 * other modules and write them as JSON. Where a POST carries a body, it is parsed into a typed
 * struct first, and a failed parse is answered at once with the response the parser made.
 * register_status_routes ties handlers to paths and states for each why rounds may call it.
 */
#include "daemon/routes/status_routes.h"

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "codec/json_write.h"
#include "daemon/routes/prerequisite_list.h"
#include "daemon/server/api_reply.h"
#include "daemon/server/json_body.h"
#include "daemon/state.h"
#include "daemon/status/build_facts.h"
#include "daemon/status/power_state.h"
#include "daemon/status/status_report.h"
#include "services/recommend_defaults.h"
#include "utils/async/blocking_bridge.h"
#include "workers/resource_history.h"

namespace tavrin::daemon::server {

namespace {
constexpr std::string_view kLog = "tavrin::daemon::server::status_routes";
// Heartbeat age that waiting work may reach before it counts as stalled; exactly 600 seconds still
// passes.
constexpr std::uint64_t kStallAfterSecs = 600;

struct PowerStateBody {
  PowerState state = PowerState::ac;
};
template <class V>
void describe(V& v, PowerStateBody& r) {
  v.record("PowerStateBody");
  v(codec::field("state", r.state));
}

// What the caller says about a machine; the handler passes on these two values and adds no
// measurement of its own.
struct DefaultsRecommendBody {
  std::uint32_t ram_gb = 0;
  services::MachineArch arch = services::MachineArch::intel;
};
template <class V>
void describe(V& v, DefaultsRecommendBody& r) {
  v.record("DefaultsRecommendBody");
  v(codec::field("ram_gb", r.ram_gb));
  v(codec::field("arch", r.arch));
}

// Number of items queued at the GPU scheduler, the pending_items of the health answer.
boost::asio::awaitable<std::uint64_t> pending_gpu_items(DaemonState& state) {
  auto scheduler = co_await state.gpu_scheduler.read();
  // Two ways to have no scheduler, an empty optional and a null pointer inside it, both count as 0
  // pending. The optional must be tested first, as dereferencing an empty one is undefined.
  if (!scheduler->has_value() || !**scheduler) co_return 0;
  // scheduler stays in scope across this await, so what read() returned is held until the counts
  // are in.
  co_return (co_await workers::gpu_scheduler_status_counts(***scheduler)).queue_length;
}

boost::asio::awaitable<HttpResponse> handle_prerequisites(std::shared_ptr<DaemonState>, HttpRequest) {
  // Lookups start children (the group listing, a slow filesystem): the blocking pool. A failed
  // task answers with an empty list.
  auto tools = co_await utils::spawn_blocking_and_wait([] { return prerequisite_list(); });
  // Made an array from the start: a default json value is null, and without tools the answer would
  // then carry null instead of [].
  nlohmann::json list = nlohmann::json::array();
  if (tools)
    for (const Prerequisite& tool : *tools) list.push_back(codec::to_json_value(tool));
  else
    TV_WARN(kLog, "Prerequisite check failed: {}", tools.error().outermost());
  co_return json_reply(nlohmann::json{{"tools", std::move(list)}});
}

boost::asio::awaitable<HttpResponse> handle_resource_history(std::shared_ptr<DaemonState>, HttpRequest) {
  // Four hours at the monitor's one sample a minute.
  co_return json_reply(workers::resource_history_write_json(
      utils::run_blocking([] { return workers::read_resource_history(240); })));
}

boost::asio::awaitable<HttpResponse> handle_power_state_get(std::shared_ptr<DaemonState>, HttpRequest) {
  co_return json_reply(nlohmann::json{{"state", power_state_word(power_state())}});
}

boost::asio::awaitable<HttpResponse> handle_power_state_post(std::shared_ptr<DaemonState>,
                                                             HttpRequest request) {
  auto body = read_json_body<PowerStateBody>(request);
  if (!body) co_return std::move(body.error());
  // Set only after the body parsed, so a malformed request leaves the power state as it was.
  set_power_state(body->state);
  TV_INFO(kLog, "Power state updated to {}", power_state_log_name(body->state));
  co_return api_ok({{"state", power_state_word(body->state)}});
}

// Turns the recommendation into the settings' JSON keys; the flag vlm_uses_swiftlm goes out as the
// word "swiftlm" or "ollama" under vlm_backend.
boost::asio::awaitable<HttpResponse> handle_recommend(std::shared_ptr<DaemonState>, HttpRequest request) {
  auto body = read_json_body<DefaultsRecommendBody>(request);
  if (!body) co_return std::move(body.error());
  auto r = services::recommend_defaults(body->ram_gb, body->arch);
  co_return json_reply(nlohmann::json{{"claude_backend", r.claude_backend},
                                      {"claude_ollama_model", r.claude_ollama_model},
                                      {"claude_swiftlm_model", r.claude_swiftlm_model},
                                      {"triage_model", r.triage_model},
                                      {"vlm_backend", r.vlm_uses_swiftlm ? "swiftlm" : "ollama"},
                                      {"vlm_model", r.vlm_model},
                                      {"whisper_model", r.whisper_model}});
}

}  // namespace

// Stalled needs all three at once: an old heartbeat, work waiting and no transcription running. So
// 601 seconds with 1 item is "stalled", but the same age with an empty queue, or during a
// transcription, is "ok".
std::string_view health_verdict(std::uint64_t heartbeat_age_secs, std::uint64_t pending_items,
                                bool transcription_active) {
  return heartbeat_age_secs > kStallAfterSecs && pending_items != 0 && !transcription_active ? "stalled"
                                                                                             : "ok";
}

boost::asio::awaitable<HttpResponse> handle_status(std::shared_ptr<DaemonState> state, HttpRequest) {
  auto status = co_await build_daemon_status(state);
  co_return json_text_response(write_daemon_status(status));
}

boost::asio::awaitable<HttpResponse> handle_health(std::shared_ptr<DaemonState> state, HttpRequest) {
  // The age and the transcription flag are read before the await below, so the reply combines
  // values from slightly different moments, not one locked snapshot.
  const std::uint64_t age = heartbeat_age_secs(*state);
  const bool transcribing = state->transcription_active->load();
  const std::uint64_t pending = co_await pending_gpu_items(*state);
  // A missing build number is sent as null, so the "build" key is present either way.
  auto build = bundle_build_number();
  // The verdict is computed from the same age, count and flag that the reply carries, so a reader
  // can retrace it from the answer.
  co_return json_reply(nlohmann::json{
      {"build", build ? nlohmann::json(*build) : nlohmann::json(nullptr)},
      {"git_commit", build_facts().git_commit},
      {"heartbeat_age_secs", age},
      {"pending_items", pending},
      {"status", health_verdict(age, pending, transcribing)},
      {"transcription_active", transcribing},
      {"version", app_version()},
  });
}

// Each route carries an open_to_rounds reason that describes what its handler does; when a handler
// starts to change more, its reason has to change with it.
void register_status_routes(Router& router) {
  router.get(
      "/status",
      open_to_rounds("reads the service's state, which rounds' tools and checks read; changes nothing"),
      handle_status);
  router.get("/health", open_to_rounds("says only that the service answers; changes nothing"), handle_health);
  router.get("/prerequisites",
             open_to_rounds("reads what the machine has, before a round uses a program; changes nothing"),
             handle_prerequisites);
  router.get("/resources/history", open_to_rounds("reads the service's state and changes nothing"),
             handle_resource_history);
  router.get("/power-state", open_to_rounds("reads the service's state and changes nothing"),
             handle_power_state_get);
  // Shares its path with the GET above; the method alone decides between reading and setting the
  // state.
  router.post("/power-state", open_to_rounds("only holds back heavy work on battery; changes no setting"),
              handle_power_state_post);
  router.post("/defaults/recommend",
              open_to_rounds("computes recommended settings from its body; changes nothing"),
              handle_recommend);
}

}  // namespace tavrin::daemon::server
