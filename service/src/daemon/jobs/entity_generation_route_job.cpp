#include "daemon/jobs/entity_generation_route_job.h"

#include <nlohmann/json.hpp>

#include "daemon/run/run_context.h"
#include "services/config_service.h"
#include "services/registry_index/store/entities.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::daemon {
namespace {

void report_error(const DaemonState& state, const std::string& error) {
  state.emitter->emit("entity-generation-error", {{"error", error}});
}

}  // namespace

boost::asio::awaitable<void> entity_generation_job(std::shared_ptr<DaemonState> state) {
  state->emitter->emit("entity-generation-started", nlohmann::json::object());
  auto config = utils::run_blocking([] { return services::load_app_config(); });
  if (!config) {
    report_error(*state, config.error().outermost());
    co_return;
  }
  if (!utils::run_blocking([] { return load_active_identity_id(); })) {
    report_error(*state, "No active identity");
    co_return;
  }
  // Held for the whole run: a task that wants to replace the index waits for it.
  auto slot = co_await state->registry_index->read();
  if (!*slot || !**slot) {
    report_error(*state, "Index not initialized");
    co_return;
  }
  auto result = co_await utils::spawn_blocking_and_wait([] { return services::run_entity_generation(); });
  if (!result) {
    report_error(*state, result.error().outermost());
    co_return;
  }
  state->emitter->emit("entity-generation-complete", {{"events_created", result->events_created},
                                                      {"groups_created", result->groups_created},
                                                      {"people_created", result->people_created},
                                                      {"people_updated", result->people_updated},
                                                      {"places_created", result->places_created}});
}

}  // namespace tavrin::daemon
