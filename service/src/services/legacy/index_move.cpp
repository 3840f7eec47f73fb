#include "services/legacy/index_move.h"

#include <system_error>

#include "base/log.h"
#include "services/vault_cache_dir.h"
#include "utils/files/paths.h"
#include "utils/files/service_folders.h"

namespace tavrin::services {
namespace fs = std::filesystem;
namespace {
constexpr std::string_view kLog = "tavrin::services::registry_index";
constexpr const char* kDbName = "registry_index.sqlite";

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}
}  // namespace

void migrate_legacy_index_files(const fs::path& base, const fs::path& per_vault) {
  if (utils::service_folders().config_dir_overridden()) return;
  if (!path_exists(base / kDbName) || path_exists(per_vault / kDbName)) return;
  std::error_code ec;
  fs::create_directories(per_vault, ec);
  if (ec) return;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::string name = std::string(kDbName) + suffix;
    fs::path from = base / name;
    if (!path_exists(from)) continue;
    fs::path to = per_vault / name;
    fs::rename(from, to, ec);
    if (ec) {
      TV_WARN(kLog, "Legacy index migration failed for {}: {}", from.string(), ec.message());
    } else {
      TV_INFO(kLog, "Migrated {} -> {}", from.string(), to.string());
    }
  }
}

void move_legacy_index_into_vault_cache() {
  if (auto dir = configured_vault_cache_dir()) migrate_legacy_index_files(utils::brand_cache_dir(), *dir);
}

}  // namespace tavrin::services
