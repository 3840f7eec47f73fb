// Where the service keeps its own things on this machine: the logs folder, the base and
// per-vault cache folders, and a vault's edition dot-folder, from the service's folder record
// (utils/service_folders.h): logs are <data>/<app>/Logs and caches <data>/<app>/Cache.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::utils {

// The user's home folder, or none.
std::optional<std::filesystem::path> daemon_home_dir();

// Logs folder under a local data folder: <local_data>/<app_name>/Logs. Not created.
std::filesystem::path app_logs_dir_from(const std::filesystem::path& local_data, std::string_view app_name);
// The logs folder of this process. Not created.
std::filesystem::path app_logs_dir();

// Base cache folder: <local data>/<app_name>/Cache. Not created.
std::filesystem::path brand_cache_dir();

// Name of a per-vault cache folder for a vault root's text. Trailing "/" removed, then every
// "/" becomes "_"; with `windows`, trailing "\" removed, then "\" and ":" become "_" as well.
std::string vault_cache_key(std::string_view path_text, bool windows);

// The vault's edition dot-folder: <vault>/.quobel when that is a folder, else the first existing
// folder among the other editions' dot-folders, else <vault>/.quobel. Creates nothing.
std::filesystem::path vault_brand_dot_dir(const std::filesystem::path& vault);

// The seven editions' dot-folder names, in their fixed order.
inline constexpr std::string_view kEditionDotFolders[] = {".tavrin", ".sorvel", ".kovrix", ".pellix",
                                                          ".quobel", ".brimlo", ".nestora"};
inline constexpr std::string_view kOwnDotFolder = ".quobel";

}  // namespace tavrin::utils
