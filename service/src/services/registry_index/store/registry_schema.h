// The schema of registry_index.sqlite and its idempotent migration steps, run at every open.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "services/registry_index/store/owner_identity.h"
#include "utils/sqlite/connection.h"

namespace tavrin::services {

struct RegistryIndex;

// "CREATE TABLE {table} (...)" with all registry_items columns in their declared order; the full
// rebuild creates its temporary table from the same text.
std::string registry_items_create_sql(std::string_view table, bool if_not_exists);

// The names of the registry_items columns in their declared order.
std::vector<std::string_view> registry_item_column_names();

// Every index on registry_items (CREATE INDEX IF NOT EXISTS ...), as one batch, on `table`.
std::string registry_item_indexes_sql(std::string_view table = "registry_items");

// "CREATE VIRTUAL TABLE IF NOT EXISTS registry_fts USING fts5(...)".
std::string_view registry_fts_create_sql();
// The same search table under the name `table` (the full rebuild fills one beside the live one).
std::string registry_fts_create_sql(std::string_view table);

// Fills the (empty) search table `fts` from `items`: one row per item with any text, under the
// item's own rowid, so single-item writes replace and delete it through that rowid.
std::string registry_fts_fill_sql(std::string_view fts = "registry_fts",
                                  std::string_view items = "registry_items");
// Records in index_metadata that the search rows follow the items' rowids.
std::string_view registry_fts_rowids_mark_sql();

// "CREATE TABLE IF NOT EXISTS photo_facts (...)".
std::string_view photo_facts_create_sql();

// Creates and migrates the schema and checks the stored schema version (setting
// `index.needs_rebuild` when it is missing or differs). Holds the connection lock.
// On failure `failure_kind` tells whether the failing step found the database busy (a passing
// state) or anything else; the opener only treats the latter as a damaged file.
// `identities` gives the configured identities for the owner stamp; its failure is ignored.
Result<> init_schema(RegistryIndex& index, const IdentitySource& identities,
                     utils::sqlite::FailureKind& failure_kind);

}  // namespace tavrin::services
