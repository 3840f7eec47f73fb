// Small lookups the transcription routes share: refreshing a note's index row after a workflow
// change, finding the library note of a media file, the transcription list, and where a voice
// note's source audio lies. Synchronous; the caller holds the registry index lock around them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "models/asset_frontmatter.h"
#include "services/registry_index/queries/voice_memo_list.h"

namespace tavrin::services {

struct RegistryIndex;

// Re-reads the note into the index; without an index does nothing. A failure is only logged
// ("transcription_workflow: index update failed for {}: {}").
void workflow_update_index_entry(const std::filesystem::path& note, const RegistryIndex* index);

// The library entry of a file: inside the (canonical) media folder, the first note whose
// source_file is the file, else the file itself; outside it, the note of the newest item with
// this content hash, else none. Never fails.
std::optional<std::filesystem::path> library_note_for_media_file(const std::filesystem::path& canonical_file,
                                                                 const std::string& hash,
                                                                 const std::filesystem::path& media_folder,
                                                                 const RegistryIndex* index);

// What the index lookup of a media file needs, gathered before the index is touched: hashing a
// large video takes long and must not hold the index lock.
struct LibraryLookupKey {
  std::filesystem::path canonical;
  std::string hash;
  std::filesystem::path media_folder;  // the configured vault's Media folder
};

// The key of a path as given: "{} does not exist" when it does not resolve, "Failed to load
// config", or "Failed to read {}" when it cannot be hashed.
Result<LibraryLookupKey> prepare_library_lookup(const std::string& path);

// library_note_for_media_file for a path as given, with prepare_library_lookup's errors.
Result<std::optional<std::filesystem::path>> locate_library_note_blocking(const std::string& path,
                                                                          const RegistryIndex* index);

// The voice memos of the index, newest capture first.
Result<std::vector<TranscriptionEntry>> list_transcriptions_from_index(const RegistryIndex& index);

// Where the note's source audio lies, by its voice_source: app_recorded, media_folder and
// cli_imported take `source_file` as it is; none takes it beside the note ("Cannot determine
// source file path" without a parent); apple_voice_memos and documents_folder fail with their
// fixed texts.
Result<std::filesystem::path> asset_source_audio_path(const std::string& note_path,
                                                      const std::string& source_file,
                                                      const models::AssetFrontmatter& record);

}  // namespace tavrin::services
