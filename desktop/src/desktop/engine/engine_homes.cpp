/*
 * Both lookups start from the parent of the application's local data folder and give nothing when
 * a folder they need is unknown.
 */
#include "desktop/engine/engine_homes.h"

#include "desktop/app_log.h"

namespace tavrin::desktop {

std::optional<client::EngineHomes> gui_engine_homes() {
  const auto app = local_app_dir();
  if (!app) return std::nullopt;
  return client::engine_homes_in(app->parent_path());
}

std::optional<client::PersonEngineFolders> gui_person_engine_folders() {
  const auto app = local_app_dir();
  const std::filesystem::path home = gui_home_dir();
  // An empty path is how a missing home folder shows here.
  if (!app || home.empty()) return std::nullopt;
  return client::person_engine_folders(home, app->parent_path());
}

}  // namespace tavrin::desktop
