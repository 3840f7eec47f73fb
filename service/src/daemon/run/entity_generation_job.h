// One entity generation run of the service: announced on standard error and on the event bus,
// run over the open registry index under the slot's read lock, with its counts or its failure
// reported the same two ways. Never fails towards the caller.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "daemon/state.h"
#include "services/registry_index/store/entities.h"

namespace tavrin::daemon {

// Prints "Generating entities..." and publishes "entity-generation-started"; with no index in
// the slot that is all. Otherwise prints the entities line and publishes
// "entity-generation-complete", or prints "Entity generation failed: ..." and publishes
// "entity-generation-error".
boost::asio::awaitable<void> run_entity_generation_job(daemon::DaemonState& state);

// "\nEntities: {people} people, {places} places, {groups} groups, {events} events\n", where
// people, places and groups are created plus updated.
std::string entities_line(const services::EntityGenerationResult& stats);

}  // namespace tavrin::daemon
