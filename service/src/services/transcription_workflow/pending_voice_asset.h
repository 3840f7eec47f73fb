// The pending voice note: the asset note a recording gets as soon as its audio is stored in the
// vault, before any transcript exists, and the rewrite of a note's frontmatter that keeps its
// body. Synchronous; the caller holds the registry index lock while it lends the index.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "models/asset_frontmatter.h"
#include "time/civil.h"

namespace tavrin::services {

struct RegistryIndex;
struct RoundWorld;

struct PendingVoiceAsset {
  std::optional<std::string> source_file_xxhash;
  std::filesystem::path audio_path;
  std::string note_stem;  // the note's file name without ".md"
  std::optional<std::string> language;
  std::optional<std::string> original_filename;
  const RegistryIndex* registry = nullptr;  // none while the index is not open
  // A round's: the note is made in its world (round_paths.h), in its layer, and not indexed.
  const RoundWorld* world = nullptr;
  std::optional<std::string> source_clip;
  timefmt::Instant captured_at;
  timefmt::Instant created_at;
  bool ephemeral = false;
  models::VoiceSource voice_source = models::VoiceSource::AppRecorded;
};

// "local" and the text after the folder's last separator when the identity folder holds a
// "local" component between two separators ("/" or "\"); "cloud" and "icloud" otherwise.
std::pair<std::string, std::string> registry_source_and_provider(
    const std::optional<std::string>& identity_folder);

// The pending frontmatter: pending status and audio, visual not applicable, and the facts
// known at intake. A language that is empty or exactly "auto" is left out; ephemeral only when
// true.
models::AssetFrontmatter pending_voice_frontmatter(const PendingVoiceAsset& in,
                                                   const std::optional<std::string>& identity_id,
                                                   const std::optional<std::string>& identity_folder);

// "# Voice Memo", the imported line when a file name is given, and the transcription
// placeholder, each line ended by a line feed.
std::string pending_voice_body(const std::optional<std::string>& original_filename);

// Writes the pending note into Registry[/<identity folder>]/voice/YYYY/MM/DD (UTC date of the
// capture) as "<note_stem>.md", or "<note_stem>-2.md" and so on when that name is taken, so no
// note is ever replaced; then indexes it when an index is lent (a failure there is only logged).
// A round's note (`world`) is made in its world, which needs the Registry in the vault.
// Errors: "Failed to load config", "Failed to create parent dir for {}",
// "Failed to create markdown content", or the write's own error.
Result<std::filesystem::path> create_pending_voice_asset(const PendingVoiceAsset& in);

// Writes the note again with `record` above the body of `current_text` (atomically). A text
// without frontmatter, or a record that cannot be written, fails with
// "Failed to update frontmatter for {}" and writes nothing.
Result<void> update_asset_note_frontmatter(const std::filesystem::path& note, std::string_view current_text,
                                           const models::AssetFrontmatter& record);

// RFC 3339 in UTC with "+00:00" and the fewest fraction digits (none when zero).
std::string utc_rfc3339_text(timefmt::Instant instant);

}  // namespace tavrin::services
