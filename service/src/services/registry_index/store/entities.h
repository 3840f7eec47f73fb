// Entity rows of the index (people, places, groups, events, eras, sources, devices, questions):
// one row per note, written from the note's frontmatter outside the full rebuild.
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/error.h"
#include "services/registry_index/store/registry_index.h"

namespace tavrin::services {

// Reads the note at `path` and writes its row (INSERT OR REPLACE). The file work happens
// before the lock; a note without a non-empty text `slug` is a success that writes nothing.
Result<> registry_upsert_entity(const RegistryIndex& index, const std::filesystem::path& path);

// How a row fills what the note leaves out: the single-note upsert writes entity_type "unknown"
// and asset_count 0; the full rebuild's entity pass writes the empty text and NULL.
enum class EntityRowStyle { upsert, rebuild_pass };

// The same write for a caller that already holds the lock (the full rebuild's entity pass); true
// when the note had a row to write, false for a note without a slug.
Result<bool> upsert_entity_row(utils::sqlite::Connection& db, const std::filesystem::path& registry_dir,
                               const std::filesystem::path& path,
                               EntityRowStyle style = EntityRowStyle::upsert);

// Removes the row keyed by the path's text; a path without a row is a success. Takes the lock.
Result<> registry_delete_entity(const RegistryIndex& index, const std::filesystem::path& path);

// Deletes question rows whose note is gone while its folder still exists; returns how many
// paths it selected. An unlistable registry folder prunes nothing and gives 0.
Result<std::size_t> registry_prune_orphaned_questions(const RegistryIndex& index);

struct EntityGenerationResult {
  std::uint64_t people_created = 0;
  std::uint64_t people_updated = 0;
  std::uint64_t places_created = 0;
  std::uint64_t places_updated = 0;
  std::uint64_t groups_created = 0;
  std::uint64_t groups_updated = 0;
  std::uint64_t events_created = 0;
  std::uint64_t events_updated = 0;
};

// There is no knowledge graph to derive entities from: logs and reports nothing done. Entity
// rows come only from the notes other parts of the system write.
Result<EntityGenerationResult> run_entity_generation();

}  // namespace tavrin::services
