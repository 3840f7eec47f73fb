/*
 * Wraps one blocking entity generation in a coroutine that tells the console and the event bus the
 * same story. The slot's guard is a local of the coroutine, so it stays held across the wait for
 * the blocking work and is released on whichever return is taken.
 */
#include "daemon/run/entity_generation_job.h"

#include <fmt/core.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "services/registry_index/store/registry_index.h"
#include "utils/async/blocking_bridge.h"
#include "utils/console.h"

namespace tavrin::daemon {

std::string entities_line(const services::EntityGenerationResult& s) {
  return fmt::format("\nEntities: {} people, {} places, {} groups, {} events\n",
                     s.people_created + s.people_updated, s.places_created + s.places_updated,
                     s.groups_created + s.groups_updated, s.events_created);
}

boost::asio::awaitable<void> run_entity_generation_job(daemon::DaemonState& state) {
  utils::console_print("Generating entities...\n");
  // Sent before the slot is awaited, so a run that has to wait for the lock is already visible.
  state.emitter->emit("entity-generation-started", nlohmann::json::object());
  // Held for the whole run: readers go on, a task that wants to replace the index waits.
  auto slot = co_await state.registry_index->read();
  // The slot may be empty or hold a null pointer. Both end the run without a closing event.
  if (!*slot || !**slot) co_return;
  auto result = co_await utils::spawn_blocking_and_wait([] { return services::run_entity_generation(); });
  if (!result) {
    // Just the outermost message is reported, without the causes beneath it.
    const std::string message = result.error().outermost();
    utils::console_print(fmt::format("Entity generation failed: {}\n", message));
    state.emitter->emit("entity-generation-error", {{"error", message}});
    co_return;
  }
  utils::console_print(entities_line(*result));
  state.emitter->emit("entity-generation-complete", {{"people_created", result->people_created},
                                                     {"people_updated", result->people_updated},
                                                     {"places_created", result->places_created},
                                                     {"groups_created", result->groups_created},
                                                     {"events_created", result->events_created}});
}

}  // namespace tavrin::daemon
