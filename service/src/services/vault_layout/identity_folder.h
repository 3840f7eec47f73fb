// The active identity's folder, relative to the registry folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_config.h"

namespace tavrin::services {

// The identity whose id is active_identity_id, byte for byte; none without one.
const models::Identity* active_identity(const models::AppConfig& config);

// The active identity's demo dataset.
struct DemoDataset {
  std::string identity_id;
  std::string root;  // demo_dataset_root
};
// From the loaded configuration; none when it does not load, no identity is active or the
// active one has no demo dataset.
std::optional<DemoDataset> active_demo_dataset();

// The folder of the identity whose id equals active_identity_id: its first iCloud source's
// folder when it has one, else "<id><sep>local<sep><machine>". None, with an ERROR line, when
// no identity is active.
std::optional<std::string> get_current_identity_folder(const models::AppConfig& config,
                                                       std::string_view machine, char separator);

// The same for the loaded configuration and this machine; none when the configuration does
// not load or no identity is active.
std::optional<std::string> load_current_identity_folder();

// The active identity's existing "photos" (or "voice") folders under `base`: the identity's own
// folder first, then <identity root>/local/<machine>. Empty, with a warning, without an identity.
std::vector<std::filesystem::path> current_identity_photo_dirs(const std::filesystem::path& base);
std::vector<std::filesystem::path> current_identity_voice_dirs(const std::filesystem::path& base);

// Whether `path` may belong to the active identity (utils::path_in_identity_folder); true when
// no identity is active or the configuration does not load.
bool path_in_current_identity_folder(const std::filesystem::path& path, const std::filesystem::path& base);

// The active identity's "media" folder under `base` when it is a folder (zero or one entry).
std::vector<std::filesystem::path> current_identity_media_dirs(const std::filesystem::path& base);

}  // namespace tavrin::services
