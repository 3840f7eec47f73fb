/*
 * Works out which configured identity is active and where its files sit below a base folder. The
 * get_ function works on a configuration it is handed, while the load_ and current_ functions load
 * the configuration themselves on each call and pass the resulting folder, or none, to the path
 * helpers in utils. No state is kept between calls.
 */
#include "services/vault_layout/identity_folder.h"

#include "base/log.h"
#include "models/source_folders.h"
#include "services/config_service.h"
#include "utils/app_names.h"
#include "utils/dated_paths.h"

namespace tavrin::services {
namespace {
constexpr std::string_view kLog = "tavrin::daemon::http";
}

// The pointer points into `config`, so it is valid only while that object lives and its identities
// are not changed. If two entries share an id, the first one wins.
const models::Identity* active_identity(const models::AppConfig& config) {
  if (!config.active_identity_id) return nullptr;
  for (const auto& identity : config.identities)
    if (identity.id == *config.active_identity_id) return &identity;
  return nullptr;
}

std::optional<DemoDataset> active_demo_dataset() {
  auto config = load_app_config();
  if (!config) return std::nullopt;
  const models::Identity* active = active_identity(*config);
  if (!active || !active->demo_dataset_root) return std::nullopt;
  // Copies the id and root, since `active` points into the local `config`, which ends with this
  // call.
  return DemoDataset{active->id, *active->demo_dataset_root};
}

std::optional<std::string> get_current_identity_folder(const models::AppConfig& config,
                                                       std::string_view machine, char separator) {
  const models::Identity* active = active_identity(config);
  if (active == nullptr) {
    TV_ERROR(kLog, "get_current_identity_folder: no active identity configured — run migration first");
    return std::nullopt;
  }
  for (const auto& source : config.cloud_sources) {
    if (source.identity_id == active->id && source.provider == "icloud") {
      auto folder = models::cloud_source_folder(source);
      // The first iCloud source settles the answer: when it yields no folder the result is none,
      // with no move on to a later source or to the local folder.
      if (!folder) return std::nullopt;
      return folder->string();
    }
  }
  // With id "ab12", separator '/' and machine "desk" this gives "ab12/local/desk".
  std::string folder = active->id + separator + "local" + separator + std::string(machine);
  TV_DEBUG(kLog, "get_current_identity_folder: identity '{}' has no iCloud source — using {}", active->id,
           folder);
  return folder;
}

std::optional<std::string> load_current_identity_folder() {
  auto config = load_app_config();
  if (!config) return std::nullopt;
  return get_current_identity_folder(*config, utils::machine_name(), '/');
}

std::vector<std::filesystem::path> current_identity_photo_dirs(const std::filesystem::path& base) {
  return utils::identity_leaf_dirs(base, load_current_identity_folder(), "photos", utils::machine_name());
}

std::vector<std::filesystem::path> current_identity_voice_dirs(const std::filesystem::path& base) {
  return utils::identity_leaf_dirs(base, load_current_identity_folder(), "voice", utils::machine_name());
}

bool path_in_current_identity_folder(const std::filesystem::path& path, const std::filesystem::path& base) {
  return utils::path_in_identity_folder(path, base, load_current_identity_folder());
}

std::vector<std::filesystem::path> current_identity_media_dirs(const std::filesystem::path& base) {
  return utils::identity_media_dirs(base, load_current_identity_folder());
}

}  // namespace tavrin::services
