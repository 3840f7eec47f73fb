// Whether the vault still needs the V4 identity-and-source migration, and what its old layout
// holds: old per-identity folders at the registry's top level, top-level legacy "photos" and
// "voice" folders, how far each old folder's notes were processed, and which folder should
// become the primary identity. Reads the disk and the configuration; changes nothing.
//
// Read by the start-up's migration gate, by the deferred start-up's setup gate, and by the
// migration routes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "models/app_config.h"

namespace tavrin::services {

struct OldFolderInfo {
  std::string name;
  std::uint64_t photo_count = 0;  // .md files anywhere below <folder>/photos
  std::uint64_t voice_count = 0;  // .md files anywhere below <folder>/voice
  std::uint8_t voice_transcribed_pct = 0;
  std::uint8_t captioned_pct = 0;  // over the photo sample
  std::uint8_t triaged_pct = 0;
  std::uint8_t processed_pct = 0;
  std::uint8_t enrichment_score = 0;  // (8 voice + 7 captioned + 5 triaged) / 20
  friend bool operator==(const OldFolderInfo&, const OldFolderInfo&) = default;
};

struct LegacyDirInfo {
  std::string name;  // "photos" or "voice"
  std::uint64_t file_count = 0;
  friend bool operator==(const LegacyDirInfo&, const LegacyDirInfo&) = default;
};

struct V4MigrationPreview {
  std::vector<OldFolderInfo> old_folders;  // in listing order
  std::vector<LegacyDirInfo> legacy_dirs;
  std::string identity_id;
  std::string identity_display_name;
  std::uint64_t recommended_primary_idx = 0;
  bool needs_migration = false;
  bool identity_exists = false;
};

// Written, relative to the vault's root, before a run moves anything and removed once the run is
// recorded; it holds the run's primary folder (empty when the run has none). A restart after a
// kill continues with the same primary, and the migration stays pending while the note is there,
// even when the stopped run left no old folder behind.
inline constexpr std::string_view kV4PrimaryNote = ".quobel/v4-primary";

// At most this many photo notes are read per old folder.
inline constexpr std::uint64_t kPhotoSampleSize = 200;

// Whether the folder `dir`, named `name`, has an old folder's shape: a "photos" or "voice"
// inside, or an eight-hex-digit name. Which names are reserved is the caller's to decide.
bool has_old_folder_shape(const std::filesystem::path& dir, std::string_view name);

// The preview for a configuration (its registry folder is scanned).
V4MigrationPreview preview_v4_migration(const models::AppConfig& config);

// The preview for the loaded configuration; fails only when the configuration cannot be loaded.
Result<V4MigrationPreview> detect_pending_migrations();

// What detection failing leaves the callers with: nothing pending.
V4MigrationPreview empty_v4_preview(const models::AppConfig& config);

}  // namespace tavrin::services
