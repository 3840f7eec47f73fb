// How the data migrations report progress: each is handed a function that publishes one event
// on the service's bus (the daemon passes its emitter; tests pass a recorder).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string_view>

namespace tavrin::services {

// Publishes one event; never fails.
using MigrationEventFn = std::function<void(std::string_view name, const nlohmann::json& payload)>;

}  // namespace tavrin::services
