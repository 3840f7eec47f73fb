// Opening registry_index.sqlite: creating its folder, replacing a damaged file, applying the
// connection settings and the schema.
#pragma once

#include <chrono>
#include <filesystem>

#include "base/error.h"
#include "services/registry_index/store/owner_identity.h"
#include "services/registry_index/store/registry_index.h"

namespace tavrin::services {

struct RegistryOpenOptions {
  // How long a statement waits for another connection's lock before "database is locked".
  std::chrono::milliseconds busy_timeout{5000};
  // The configured identities, for stamping notes-derived rows with the owner.
  IdentitySource identities = configured_identities;
};

// Opens (creating when missing) the index at `db_path` for the vault registry folder
// `registry_dir`. A file that cannot be opened or whose schema steps fail because it is damaged
// is moved aside to registry_index.sqlite.corrupt and replaced by a new one. A schema step that
// fails because another connection holds the database busy is returned as an error and leaves
// the file where it is. Errors: the folder cannot be created, a connection setting fails, or the
// second attempt fails too.
Result<RegistryIndex> open_registry_database(const std::filesystem::path& registry_dir,
                                             const std::filesystem::path& db_path,
                                             const RegistryOpenOptions& options = {});

// registry_index.sqlite in the per-vault cache folder of the configured vault.
std::filesystem::path registry_index_db_path();

// open_registry_database on registry_index_db_path(), for the vault registry folder
// `registry_dir` (normally the configuration's registry folder).
Result<RegistryIndex> open_registry_index(const std::filesystem::path& registry_dir);

// Moves a damaged database aside (replacing an earlier backup; deleting it when the move fails)
// and deletes its -wal and -shm files. Reports nothing.
void backup_corrupt_index(const std::filesystem::path& db_path);

}  // namespace tavrin::services
