// The V4 vault migration: one old per-account folder (the primary) and the top-level legacy
// "photos" and "voice" folders become the identity's iCloud source, R/<id>/cloud/icloud; every
// other old folder is set aside under R/_unmapped; moved notes are stamped with their identity
// and source; the configuration records "v4_identity_source_model".
//
// Safe to stop at any instant (a kill included) and to run again: every file reaches its new
// place through a rename, or through a complete temporary sibling renamed in, before its old copy
// goes; nothing is deleted that differs from its kept copy other than by the stamp (such a file
// goes to R/_unmapped/merge-conflicts/); no link is followed; a refused run moves nothing.
//
// Called by the forced start-up run (daemon/startup/migration_gate) and by the job behind
// POST /migrations/v4/run. Blocking.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "models/app_config.h"
#include "services/legacy/migration_events.h"

namespace tavrin::services {

inline constexpr std::string_view kV4MigrationId = "v4_identity_source_model";
inline constexpr std::string_view kMigrationProgressEvent = "migration-progress";

// Whether a frontmatter line sets `key` (leading blanks skipped; "key:" or "key :"); a list
// item ("- ...") never does.
bool frontmatter_key_matches(std::string_view line, std::string_view key);

// The note with its account_id lines dropped and exactly one "identity: <id>", one
// "registry_source: cloud" and one "registry_provider: icloud" line; a note without a closed
// frontmatter comes back unchanged, and so does everything after the frontmatter.
std::string stamp_identity_frontmatter(std::string_view text, std::string_view identity_id);

// The .md files below `dir` (no link followed), counting stops at `cap`.
std::uint64_t count_notes_capped(const std::filesystem::path& dir, std::uint64_t cap);

// Moves everything below `source` into `destination`, folder by folder. A file whose name is
// free is renamed in, or, with an identity, written stamped beside its target and renamed in
// before the source goes. A file whose name is taken goes when it equals the kept copy (stamp
// aside), else to `conflicts`/<its path below source>. Links are moved as links. Source folders
// stay (emptied). Answers the number of files moved in.
Result<std::uint64_t> merge_folder_tree(const std::filesystem::path& source,
                                        const std::filesystem::path& destination,
                                        std::string_view identity_id, const std::filesystem::path& conflicts);

// Stamps every .md note below `root` that needs it, each through an atomic replace; a note that
// cannot be read or written keeps its old frontmatter.
void restamp_identity_tree(const std::filesystem::path& root, std::string_view identity_id);

// An identity id names a folder under the registry: [A-Za-z0-9_-]+ and none of the registry's
// own folder names. Fails with the reason.
Result<> check_v4_identity_id(std::string_view identity_id);

// Moves the folders of the configuration's registry for its active identity (else "personal"),
// records the id and saves `config`. Sends "migrating" events. Answers the completion message.
Result<std::string> run_v4_migration(models::AppConfig& config, std::string_view primary_folder,
                                     const MigrationEventFn& emit);

// Removes the started-run note once the configuration records the migration: a kill between the
// record and the note's removal leaves it behind.
void remove_recorded_v4_note(const models::AppConfig& config);

// The whole migration: adds the identity (made active) and its iCloud source when missing,
// saves, sends "preparing", runs run_v4_migration, removes the stale index of older versions
// and sends "complete" (with `error` on failure). Errors before "preparing" (configuration load
// or save, a refused identity id, a migration the configuration records as done, which changes
// nothing) send no event but the refusal's "complete".
Result<std::string> migrate_vault_to_v4(std::string_view identity_id, std::string_view display_name,
                                        std::string_view primary_folder, const MigrationEventFn& emit);

}  // namespace tavrin::services
