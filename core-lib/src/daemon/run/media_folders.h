// The folders the service watches for media.
#pragma once

#include <filesystem>
#include <vector>

#include "models/app_config.h"

namespace tavrin::daemon {

// The folders to watch for media: the configuration's media_folders when the key is present
// (even empty), else `defaults`; sorted, duplicates and folders inside another listed folder
// removed (compared component by component).
std::vector<std::filesystem::path> resolve_media_folders(const models::AppConfig& config,
                                                         const std::vector<std::filesystem::path>& defaults);

}  // namespace tavrin::daemon
