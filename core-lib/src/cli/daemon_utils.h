// Small helpers of the `daemon` start-up that routes and workers use too: the agents' working
// folder, the active identity, the media folders to watch, and the
// port hand-over to the run-time watch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "models/app_config.h"

namespace tavrin::cli {

// <per-vault cache folder>/agent-cwd, created with its parents when missing. A failure to create
// it is ignored: the path is returned all the same.
std::filesystem::path agent_cwd_dir();

// The configured active_identity_id; none when the configuration cannot be loaded or has none.
std::optional<std::string> load_active_identity_id();

// The folders to watch for media: the configuration's media_folders when the key is present
// (even empty), else `defaults`; sorted, duplicates and folders inside another listed folder
// removed (compared component by component).
std::vector<std::filesystem::path> resolve_media_folders(const models::AppConfig& config,
                                                         const std::vector<std::filesystem::path>& defaults);

// The application's bundle identifier ($TAVRIN_BUNDLE_ID when set and not empty).
const std::string& app_folder_name();

// Total physical memory in whole GiB, rounded down.
std::uint32_t total_ram_gb();

// Hands the bound HTTP port to the run-time watch, which then probes /status on it.
void set_runtime_watch_port(std::uint16_t port);

}  // namespace tavrin::cli
