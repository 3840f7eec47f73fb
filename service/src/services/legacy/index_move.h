// One-time move of an index database that older versions kept directly in the base cache
// folder into the per-vault cache folder.
#pragma once

#include <filesystem>

namespace tavrin::services {

// Does nothing when TV_CONFIG_DIR is set. Otherwise, when "registry_index.sqlite" exists in
// `base` and not in `per_vault`, creates `per_vault` and moves the database and its "-wal" and
// "-shm" files there, logging each move. Never fails.
void migrate_legacy_index_files(const std::filesystem::path& base, const std::filesystem::path& per_vault);

// The service's start-up step: the move above from the base cache folder into the configured
// vault's cache folder; nothing when the configuration names no vault.
void move_legacy_index_into_vault_cache();

}  // namespace tavrin::services
