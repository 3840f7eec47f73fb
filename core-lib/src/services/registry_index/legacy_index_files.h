// Moves an index kept directly in the application's cache folder by earlier releases into the
// per-vault cache folder.
#pragma once

#include <filesystem>

namespace tavrin::services {

// Does nothing when TV_CONFIG_DIR is set, when `old_dir` has no registry_index.sqlite or when
// `vault_dir` already has one. Otherwise moves the database and its -wal and -shm files, logging
// each move or failure; a failure does not stop the remaining files.
void migrate_legacy_index_files(const std::filesystem::path& old_dir, const std::filesystem::path& vault_dir);

}  // namespace tavrin::services
