/*
 * Works out where logs, caches and a vault's dot-folder live. The process-wide folders come from
 * the service_folders() record. vault_cache_dir also loads the application config to find the
 * vault root, turns that into a folder name with vault_cache_key, and creates the folder it
 * returns; the other functions only compute or test paths.
 */
#include "utils/paths.h"

#include <mutex>
#include <system_error>

#include "base/log.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/legacy_index_move.h"

#include "utils/service_folders.h"

namespace tavrin::utils {
namespace fs = std::filesystem;

std::optional<fs::path> daemon_home_dir() { return service_folders().home; }

fs::path app_logs_dir_from(const fs::path& local_data, std::string_view app_name) {
  return local_data / std::string(app_name) / "Logs";
}

fs::path app_logs_dir() { return service_folders().logs_dir(); }

fs::path brand_cache_dir() { return service_folders().cache_dir(); }

std::string vault_cache_key(std::string_view text, bool windows) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  std::string key(text);
  for (auto& c : key)
    if (c == '/') c = '_';
  if (!windows) return key;
  while (!key.empty() && key.back() == '\\') key.pop_back();
  for (auto& c : key)
    if (c == '\\' || c == ':') c = '_';
  return key;
}

namespace {
constexpr std::string_view kLog = "tavrin::utils::paths";

// The error_code overload makes a missing or unreadable path count as no folder instead of
// throwing.
bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}
}  // namespace

fs::path vault_brand_dot_dir(const fs::path& vault) {
  fs::path own = vault / std::string(kOwnDotFolder);
  if (is_dir(own)) return own;
  for (auto name : kEditionDotFolders) {
    if (name == kOwnDotFolder) continue;
    fs::path candidate = vault / std::string(name);
    if (is_dir(candidate)) return candidate;
  }
  return own;
}

fs::path vault_cache_dir() {
  fs::path base = brand_cache_dir();
  std::optional<fs::path> vault_root;
  if (auto config = services::load_app_config(); config && !config->tavrin_path.empty()) {
    fs::path registry = models::app_config_registry_dir(*config);
    // The registry folder is <root>/Registry or an override; its parent is the vault root.
    std::string text = registry.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    // /home/o/Vault/Registry/ has lost its last slash by now, so the parent is /home/o/Vault; with
    // the slash left on, parent_path would give the Registry folder itself.
    fs::path parent = fs::path(text).parent_path();
    if (!parent.empty()) vault_root = parent;
  }
  if (vault_root) {
    fs::path dir = base / "vaults" / vault_cache_key(vault_root->string(), false);
    static std::once_flag legacy_move;
    // Runs once per process, for the first vault root resolved; callers that arrive meanwhile wait
    // until it has finished.
    std::call_once(legacy_move, [&] { services::migrate_legacy_index_files(base, dir); });
    std::error_code ec;
    fs::create_directories(dir, ec);
    // A failure is only logged, so the returned folder may not exist.
    if (ec) TV_WARN(kLog, "could not create the vault cache dir {}: {}", dir.string(), ec.message());
    return dir;
  }
  const auto env = service_folders().config_dir_override;
  std::error_code ec;
  // Without an override the base folder itself is the cache, with no per-vault level.
  if (!env) {
    fs::create_directories(base, ec);
    return base;
  }
  TV_WARN(kLog,
          "vault root unresolved for TV_CONFIG_DIR={}; keying the cache on the config directory rather than sharing "
          "the primary's",
          *env);
  fs::path dir = base / "vaults" / vault_cache_key(*env, false);
  fs::create_directories(dir, ec);
  return dir;
}

}  // namespace tavrin::utils
