// What the start-up reads about its surroundings: the agents' working folder, the active
// identity, the application's folder name and the machine's memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tavrin::daemon {

// <per-vault cache folder>/agent-cwd, created with its parents when missing. A failure to create
// it is ignored: the path is returned all the same.
std::filesystem::path agent_cwd_dir();

// The configured active_identity_id; none when the configuration cannot be loaded or has none.
std::optional<std::string> load_active_identity_id();

// The application's bundle identifier ($TAVRIN_BUNDLE_ID when set and not empty).
const std::string& app_folder_name();

// Total physical memory in whole GiB, rounded down.
std::uint32_t total_ram_gb();

}  // namespace tavrin::daemon
