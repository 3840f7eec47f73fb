// Where the service keeps its own things on this machine: the logs folder, the base and
// per-vault cache folders, and a vault's edition dot-folder, from the service's folder record
// (utils/files/service_folders.h): logs are <data>/<app>/Logs and caches <data>/<app>/Cache.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "client/vault_cache_key.h"

namespace tavrin::utils {

// The user's home folder, or none.
std::optional<std::filesystem::path> daemon_home_dir();

// Logs folder under a local data folder: <local_data>/<app_name>/Logs. Not created.
std::filesystem::path app_logs_dir_from(const std::filesystem::path& local_data, std::string_view app_name);
// The logs folder of this process. Not created.
std::filesystem::path app_logs_dir();
// The desktop application's log, "<app name>.log", and the service's "daemon.log" in the logs
// folder. Neither the folder nor the file is checked.
std::filesystem::path app_log_path();
std::filesystem::path daemon_log_path();

// Base cache folder: <local data>/<app_name>/Cache. Not created.
std::filesystem::path brand_cache_dir();

// The per-vault cache folder's name (client/vault_cache_key.h).
using client::vault_cache_key;

// The vault's edition dot-folder: <vault>/.quobel when that is a folder, else the first existing
// folder among the other editions' dot-folders, else <vault>/.quobel. Creates nothing.
std::filesystem::path vault_brand_dot_dir(const std::filesystem::path& vault);

// The seven editions' dot-folder names, in their fixed order.
inline constexpr std::string_view kEditionDotFolders[] = {".tavrin", ".sorvel", ".kovrix", ".pellix",
                                                          ".quobel", ".brimlo", ".nestora"};
inline constexpr std::string_view kOwnDotFolder = ".quobel";

// The Voice Memos app's recordings folder, relative to the user's home folder.
inline constexpr std::string_view kVoiceMemosRecordingsDir =
    "Library/Group Containers/group.com.apple.VoiceMemos.shared/Recordings";

}  // namespace tavrin::utils
