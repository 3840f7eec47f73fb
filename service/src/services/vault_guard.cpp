/*
 * Keeps two separately changing sets of places, the configured vault's folders and the places a
 * round may write, and hands both on whenever either changes. Each setter replaces only its own
 * part under one mutex and then republishes everything, so they can be called in either order. The
 * temporary-file sweep works from the configuration passed in and uses none of that shared state.
 */
#include "services/vault_guard.h"

#include <algorithm>
#include <mutex>

#include "models/derived_settings.h"
#include "utils/files/atomic_write.h"
#include "utils/files/beneath.h"
#include "utils/files/path_inside.h"

namespace tavrin::services {

namespace {

std::mutex places_mu;
std::vector<std::filesystem::path> writable_folders;
std::vector<std::filesystem::path> writable_files;
std::vector<std::filesystem::path> current_vault_folders;

// The caller must hold places_mu, so that both lists come from the same update.
void apply_guard() {
  std::vector<std::filesystem::path> folders = current_vault_folders;
  folders.insert(folders.end(), writable_folders.begin(), writable_folders.end());
  utils::set_guarded_folders(std::move(folders));
  utils::set_guarded_files(writable_files);
}

std::vector<std::filesystem::path> vault_folders(const models::AppConfig& config) {
  std::vector<std::filesystem::path> folders;
  if (!config.tavrin_path.empty()) folders.emplace_back(config.tavrin_path);
  if (!config.vault_path.empty()) folders.emplace_back(config.vault_path);
  // With neither path set the result stays empty, so nothing is derived from an unset root.
  if (!folders.empty()) {
    folders.push_back(models::app_config_notes_dir(config));
    folders.push_back(models::app_config_registry_dir(config));
  }
  return folders;
}

}  // namespace

void guard_vault_folders(const models::AppConfig& config) {
  std::lock_guard lock(places_mu);
  current_vault_folders = vault_folders(config);
  apply_guard();
}

void guard_round_writable_places(std::vector<std::filesystem::path> folders,
                                 std::vector<std::filesystem::path> files) {
  std::lock_guard lock(places_mu);
  writable_folders = std::move(folders);
  writable_files = std::move(files);
  apply_guard();
}

std::size_t sweep_vault_temporaries(const models::AppConfig& config) {
  auto folders = vault_folders(config);
  for (auto& f : folders) f = f.lexically_normal();
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  std::size_t removed = 0;
  for (const auto& folder : folders) {
    // Only outermost folders are swept: of /v, /v/Notes and /v/Registry just /v, while a registry
    // at /idx/Registry gets its own sweep.
    const bool inside_another = std::any_of(folders.begin(), folders.end(), [&](const auto& other) {
      return other != folder && utils::path_inside(folder, other);
    });
    if (!inside_another) removed += utils::sweep_temporary_files(folder);
  }
  return removed;
}

}  // namespace tavrin::services
