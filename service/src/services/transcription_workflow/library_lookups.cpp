/*
 * Finds the library note that belongs to a media file and answers the transcription routes'
 * smaller index and path questions. A lookup has two stages: the path is resolved, hashed and
 * paired with the configured media folder, and then the index is asked, by path for a file inside
 * that folder and by content hash for one outside it. The stages can be called apart or together
 * through the blocking form. No state is kept between calls; the index is borrowed from the
 * caller.
 */
#include "services/transcription_workflow/library_lookups.h"

#include <fmt/format.h>

#include "base/log.h"
#include "services/config_service.h"
#include "services/registry_index/queries/item_reads.h"
#include "services/registry_index/queries/work_queues_photos.h"
#include "services/registry_index/store/item_writes.h"
#include "utils/files/file_hash.h"
#include "utils/files/path_inside.h"

namespace tavrin::services {
namespace {

constexpr std::string_view kLog = "tavrin::services::transcription_workflow";

}  // namespace

void workflow_update_index_entry(const std::filesystem::path& note, const RegistryIndex* index) {
  if (!index) return;
  if (auto r = registry_upsert_item(*index, note); !r)
    TV_WARN(kLog, "transcription_workflow: index update failed for {}: {}", note.string(),
            r.error().outermost());
}

std::optional<std::filesystem::path> library_note_for_media_file(const std::filesystem::path& canonical_file,
                                                                 const std::string& hash,
                                                                 const std::filesystem::path& media_folder,
                                                                 const RegistryIndex* index) {
  std::error_code ec;
  auto media = std::filesystem::canonical(media_folder, ec);
  // If the media folder cannot be resolved, for instance because it does not exist, `ec` is set
  // and the file counts as lying outside it, so the hash decides. `canonical_file` must already be
  // canonical, as it is compared with a canonical folder.
  if (!ec && utils::path_inside(canonical_file, media)) {
    if (index) {
      auto paths = registry_paths_by_source_file(*index, canonical_file.string());
      if (paths && !paths->empty()) return std::filesystem::path(paths->front());
    }
    // Reached without an index, after a failed query and when no note matches. The answer is then
    // the media file itself, so callers must check the extension before treating it as a note.
    return canonical_file;
  }
  if (!index) return std::nullopt;
  auto items = registry_find_by_hash(*index, hash);
  if (!items) return std::nullopt;
  // An item may have no file path, so the first one that has a path is taken, not simply the first
  // item.
  for (const auto& item : *items)
    if (item.file_path) return std::filesystem::path(*item.file_path);
  return std::nullopt;
}

Result<LibraryLookupKey> prepare_library_lookup(const std::string& path) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(path, ec);
  // Any error while resolving ends here, so a path that cannot be reached gets the same text as a
  // missing one.
  if (ec) return fail(fmt::format("{} does not exist", path));
  auto config = load_app_config();
  if (!config) return fail(std::move(config.error()).context("Failed to load config"));
  // Hashing comes last: a bad path or config is reported before a large file is read.
  auto hash = utils::hash_file_xxh3(canonical);
  if (!hash)
    return fail(std::move(hash.error()).context(fmt::format("Failed to read {}", canonical.string())));
  return LibraryLookupKey{canonical, std::move(*hash), std::filesystem::path(config->tavrin_path) / "Media"};
}

Result<std::optional<std::filesystem::path>> locate_library_note_blocking(const std::string& path,
                                                                          const RegistryIndex* index) {
  // Both stages run in this call, so a caller holding the index lock around it also holds it while
  // the file is hashed.
  auto key = prepare_library_lookup(path);
  if (!key) return fail(std::move(key.error()));
  return library_note_for_media_file(key->canonical, key->hash, key->media_folder, index);
}

Result<std::vector<TranscriptionEntry>> list_transcriptions_from_index(const RegistryIndex& index) {
  return registry_list_voice_memos(index);
}

Result<std::filesystem::path> asset_source_audio_path(const std::string& note_path,
                                                      const std::string& source_file,
                                                      const models::AssetFrontmatter& record) {
  using models::VoiceSource;
  if (!record.voice_source) {
    std::filesystem::path note(note_path);
    if (!note.has_parent_path()) return fail("Cannot determine source file path");
    // "/v/a/n.md" with "n.m4a" gives "/v/a/n.m4a"; an absolute `source_file` replaces the folder,
    // as path joining does.
    return note.parent_path() / source_file;
  }
  switch (*record.voice_source) {
    case VoiceSource::AppleVoiceMemos:
      return fail("Voice memos only available on macOS");
    case VoiceSource::LegacyDocumentsFolder:
      return fail(
          fmt::format("{} is a pre-v0.6.0 voice file (voice_source: documents_folder); its source "
                      "folder no longer exists, so its audio cannot be located",
                      note_path));
    case VoiceSource::AppRecorded:
    case VoiceSource::MediaFolder:
    case VoiceSource::CliImported:
      break;
  }
  return std::filesystem::path(source_file);
}

}  // namespace tavrin::services
