/*
 * Moves an old index database and its side files into the vault's folder by renaming, and never
 * replaces an index database already found there.
 */
#include "services/registry_index/legacy_index_files.h"

#include <cstdlib>
#include <system_error>

#include "base/log.h"

namespace tavrin::services {

namespace {
constexpr std::string_view kLog = "tavrin::services::registry_index";
}

void migrate_legacy_index_files(const std::filesystem::path& old_dir, const std::filesystem::path& vault_dir) {
  namespace fs = std::filesystem;
  // Even an empty value counts as set.
  if (std::getenv("TV_CONFIG_DIR")) return;
  std::error_code ec;
  if (!fs::exists(old_dir / "registry_index.sqlite", ec) || fs::exists(vault_dir / "registry_index.sqlite", ec))
    return;
  fs::create_directories(vault_dir, ec);
  if (ec) return;
  for (const char* name : {"registry_index.sqlite", "registry_index.sqlite-wal", "registry_index.sqlite-shm"}) {
    auto from = old_dir / name;
    // The -wal and -shm files are normally absent after a clean close, so a missing one is no
    // error.
    if (!fs::exists(from, ec)) continue;
    auto to = vault_dir / name;
    fs::rename(from, to, ec);
    if (ec)
      TV_WARN(kLog, "Legacy index migration failed for {}: {}", from.string(), ec.message());
    else
      TV_INFO(kLog, "Migrated {} -> {}", from.string(), to.string());
  }
}

}  // namespace tavrin::services
