// The process-wide way to publish a service event from code below the service's own state (a
// download's progress callback, a model server client). The service installs its publisher once
// when its shared state is built; until then, and in programs without a service, events are
// dropped.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string_view>

namespace tavrin::utils {

using GlobalEventPublisher = void (*)(std::string_view name, nlohmann::json payload);

// The first call wins; later calls change nothing.
void set_global_event_publisher(GlobalEventPublisher publisher);

// Publishes through the installed publisher; does nothing when none is installed.
void publish_global_event(std::string_view name, nlohmann::json payload);

}  // namespace tavrin::utils
