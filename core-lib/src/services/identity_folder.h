// The active identity's folder, relative to the registry folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "models/app_config.h"

namespace tavrin::services {

// The folder of the identity whose id equals active_identity_id: its first iCloud source's
// folder when it has one, else "<id><sep>local<sep><machine>". None, with an ERROR line, when
// no identity is active.
std::optional<std::string> get_current_identity_folder(const models::AppConfig& config, std::string_view machine,
                                                       char separator);

// The same for the loaded configuration and this machine; none when the configuration does
// not load or no identity is active.
std::optional<std::string> load_current_identity_folder();

}  // namespace tavrin::services
