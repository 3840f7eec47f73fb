// Single-item writes: re-indexing one asset note and removing one item. Each keeps an item row
// and its full-text row in one transaction, so readers on other connections never see one
// without the other.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "services/registry_index/store/registry_index.h"

namespace tavrin::services {

// Reads the note at `path` and writes its row into `table` ("registry_items" or the rebuild's
// "registry_items_new") and its full-text row, as one transaction. Photo facts are applied when
// the table is registry_items. On any error nothing is written. The caller holds the lock.
Result<> upsert_item_row(utils::sqlite::Connection& db, const std::filesystem::path& path,
                         std::string_view table);

// Copies photo_facts onto the registry_items rows with the same photo_uuid: every row, or only
// the one with `path_text` as its key. The caller holds the lock.
Result<> apply_photo_facts(utils::sqlite::Connection& db, const std::optional<std::string>& path_text);

// upsert_item_row into registry_items only, for a caller that already holds the lock (the
// incremental update); no second table, no checkpoint.
Result<> upsert_registry_items_row(utils::sqlite::Connection& db, const std::filesystem::path& path);

// Re-indexes one note; also writes a leftover rebuild table when it exists. Takes the lock.
// An error means the index may be behind the vault: callers log it and go on.
Result<> registry_upsert_item(const RegistryIndex& index, const std::filesystem::path& path);

// Removes the item keyed by `path` (also from a leftover rebuild table) with its full-text row.
// A path with no row is not an error. Takes the lock.
Result<> registry_delete_item(const RegistryIndex& index, const std::filesystem::path& path);

// Deletes the rows of `table` whose file_path is `key`; the caller holds the lock.
Result<> delete_by_path(utils::sqlite::Connection& db, std::string_view table, const std::string& key);

// registry_delete_item's body for a caller that already holds the lock; `key` is the item key.
Result<> delete_item_rows(utils::sqlite::Connection& db, const std::string& key);

// Truncating checkpoint at most once every 30 seconds; the first call always checkpoints.
void maybe_checkpoint_wal(const RegistryIndex& index, utils::sqlite::Connection& db);

}  // namespace tavrin::services
