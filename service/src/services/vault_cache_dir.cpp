#include "services/vault_cache_dir.h"

#include <string>
#include <system_error>

#include "base/log.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "utils/files/paths.h"
#include "utils/files/service_folders.h"

namespace tavrin::services {
namespace fs = std::filesystem;
namespace {
constexpr std::string_view kLog = "tavrin::utils::paths";
}  // namespace

namespace {

// The configured vault root the cache folder is keyed on; none without one.
std::optional<fs::path> configured_vault_root() {
  auto config = load_app_config();
  if (!config || config->tavrin_path.empty()) return std::nullopt;
  fs::path registry = models::app_config_registry_dir(*config);
  // The registry folder is <root>/Registry or an override; its parent is the vault root.
  std::string text = registry.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  fs::path parent = fs::path(text).parent_path();
  // A registry folder at the file system's root has no parent to key on.
  if (parent.empty() || parent == fs::path(text)) return std::nullopt;
  return parent;
}

}  // namespace

std::optional<fs::path> configured_vault_cache_dir() {
  const auto root = configured_vault_root();
  if (!root) return std::nullopt;
  return utils::brand_cache_dir() / "vaults" / utils::vault_cache_key(root->string(), false);
}

std::optional<fs::path> vault_cache_key_folder() {
  if (auto root = configured_vault_root()) return root;
  if (const auto& env = utils::service_folders().config_dir_override) return fs::path(*env);
  return std::nullopt;
}

fs::path vault_cache_dir() {
  if (auto dir = configured_vault_cache_dir()) {
    std::error_code ec = utils::create_service_dirs(utils::service_folders(), *dir);
    if (ec) TV_WARN(kLog, "could not create the vault cache dir {}: {}", dir->string(), ec.message());
    return *dir;
  }
  fs::path base = utils::brand_cache_dir();
  const auto folders = utils::service_folders();
  const auto& env = folders.config_dir_override;
  if (!env) {
    utils::create_service_dirs(folders, base);
    return base;
  }
  TV_WARN(kLog,
          "vault root unresolved for TV_CONFIG_DIR={}; keying the cache on the config directory rather than "
          "sharing "
          "the primary's",
          *env);
  fs::path dir = base / "vaults" / utils::vault_cache_key(*env, false);
  utils::create_service_dirs(folders, dir);
  return dir;
}

}  // namespace tavrin::services
