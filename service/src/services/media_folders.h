// The folders the service watches for media: the person's stored choice, or the candidates found
// under the user's Pictures and Documents folders when nothing was chosen.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "models/app_config.h"

namespace tavrin::services {

// The folders to watch for media: the configuration's media_folders when the key is present
// (even empty), else `defaults`; sorted, duplicates and folders inside another listed folder
// removed (compared component by component).
std::vector<std::filesystem::path> resolve_media_folders(const models::AppConfig& config,
                                                         const std::vector<std::filesystem::path>& defaults);

using IsFolderFn = std::function<bool(const std::filesystem::path&)>;

// The candidates under the given Pictures and Documents folders: the iCloud Photos, iCloud
// Downloads and Camera Roll folders that exist (then Screenshots), else Pictures itself; and the
// first of "Sound recordings" and "Sound Recordings" under Documents.
std::vector<std::filesystem::path> suggest_media_folders_in(
    const std::optional<std::filesystem::path>& pictures,
    const std::optional<std::filesystem::path>& documents, const IsFolderFn& is_folder);

// The XDG user folder `key` ("PICTURES", "DOCUMENTS") named in the text of user-dirs.dirs, with
// "$HOME" expanded; none when the file does not name it.
std::optional<std::filesystem::path> xdg_user_dir_from(std::string_view user_dirs_text, std::string_view key,
                                                       const std::filesystem::path& home);

// The candidates for this user: the XDG Pictures and Documents folders (user-dirs.dirs in the
// settings folder), else ~/Pictures and ~/Documents.
std::vector<std::filesystem::path> suggest_media_folders();

}  // namespace tavrin::services
