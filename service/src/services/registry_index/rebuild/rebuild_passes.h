// The passes a full rebuild runs after its item swap: every entity note of the identity folders
// into `entities`, and the bookkeeping run folders into the period-close tables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "services/registry_index/rebuild/full_rebuild.h"

namespace tavrin::services {

// Entity notes of every identity folder's people, places, sources, eras, groups, narratives,
// questions, devices and events folders; returns the statements run. Failures are skipped.
std::int64_t rebuild_entities_pass(utils::sqlite::Connection& db, const std::filesystem::path& registry_dir);

// The bookkeeping notes below notes_dir/bookkeeping: run.md and items/*.md of every folder in it
// (the implicit set of books: bookkeeping/<period>/) and of every folder one level further down
// in a folder whose name is not a period (a named set: bookkeeping/<books>/<period>/). None when
// the bookkeeping folder is missing.
std::optional<std::vector<std::filesystem::path>> list_period_close_notes(
    const std::filesystem::path& notes_dir);

// Empties the period-close tables and indexes every note list_period_close_notes finds.
// Failures are skipped.
void rebuild_period_close_pass(utils::sqlite::Connection& db, const std::filesystem::path& notes_dir);

// Both passes, as the service's rebuilds run them.
RebuildPasses default_rebuild_passes();

}  // namespace tavrin::services
