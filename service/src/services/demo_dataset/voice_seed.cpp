/*
 * Turns the entries of a YAML manifest into pending notes in the registry folder, then drops notes
 * whose recording has gone from the dataset. An entry passes its checks in order: plain name,
 * audio present, not yet known to the index, readable time; a failed check skips that entry, while
 * a failure to read, render or write ends the run. The recording's path is the link between runs:
 * it is stored as source_file, looked up before writing and compared again when pruning. Seeding
 * comes first, and pruning needs an index.
 */
#include "services/demo_dataset/voice_seed.h"

#include <vector>

#include "base/log.h"
#include "codec/debug_text.h"
#include "codec/describe.h"
#include "codec/yaml_codec.h"
#include "models/asset_frontmatter.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/registry_index/queries/work_queues_photos.h"
#include "services/registry_index/store/item_writes.h"
#include "services/registry_index/store/registry_index.h"
#include "services/transcription_workflow/pending_voice_asset.h"
#include "services/vault_layout/identity_folder.h"
#include "text/utf8.h"
#include "time/rfc3339.h"
#include "utils/dated_paths.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/frontmatter.h"

namespace tavrin::services {

struct AudioManifestEntry {
  std::string file;
  std::string datetime;
  std::string title;
  std::string language;
};

// Maps the YAML keys to the fields. A missing title or language becomes an empty string, which the
// seeding treats as not given; a missing file or datetime makes the whole manifest fail to parse.
template <class V>
void describe(V& v, AudioManifestEntry& r) {
  using codec::field;
  v.record("AudioManifestEntry");
  v(field("file", r.file));
  v(field("datetime", r.datetime));
  v(field("title", r.title).or_default());
  v(field("language", r.language).or_default());
}

namespace {

constexpr std::string_view kLog = "tavrin::services::demo_voice_seed";
namespace fs = std::filesystem;

constexpr std::string_view kRetiredQuery =
    "SELECT file_path, source_file FROM registry_items WHERE item_type = 'voice_memo' AND source_file IS NOT "
    "NULL";

// A path that cannot be examined counts as absent, because the overload with an error code returns
// false instead of throwing.
bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// A manifest name must stay one entry of the fixture and note folders it is joined to.
bool plain_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The length 3 is given so that the NUL byte belongs to the set; built from the bare literal,
  // the view would end before it.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Collects the file paths of voice notes whose recording lay under root_text and no longer exists.
// The lock is held only while the rows are read: the paths are copied out, and the caller deletes
// after this has returned.
Result<std::vector<std::string>> retired_notes(const RegistryIndex& index, const std::string& root_text) {
  auto lock = index.lock();
  auto stmt = lock.db().prepare(kRetiredQuery);
  if (!stmt) return fail(std::move(stmt.error()));
  std::vector<std::string> out;
  while (true) {
    auto row = stmt->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) break;
    auto path = stmt->text(0);
    auto source = stmt->text(1);
    if (!path || !source) continue;
    // Both conditions matter: the prefix spares memos recorded elsewhere even when their audio is
    // gone, and the existence check spares fixtures that are still there.
    if (source->starts_with(root_text) && !path_exists(*source)) out.push_back(std::move(*path));
  }
  return out;
}

}  // namespace

fs::path demo_audio_manifest_path(const fs::path& root, const std::string& name) {
  return root / "generate" / "audio" / "manifests" / (name + ".yaml");
}

fs::path demo_fixture_audio_path(const fs::path& root, const std::string& name) {
  return root / "fixtures" / "sorvel" / "audio" / (name + ".m4a");
}

Result<std::size_t> seed_demo_voice_memos(const fs::path& root, const std::string& identity,
                                          const RegistryIndex* index) {
  const fs::path manifest_path = demo_audio_manifest_path(root, identity);
  // A dataset without a manifest is a normal case, not an error. Returning here also means that
  // nothing is pruned.
  if (!path_exists(manifest_path)) {
    TV_DEBUG(kLog, "Demo voice seed: no audio manifest at {}", manifest_path.string());
    return 0;
  }
  auto text = utils::file_io::read_text(manifest_path);
  if (!text) return fail(std::move(text.error()).context("read audio manifest " + manifest_path.string()));
  auto entries = codec::from_yaml<std::vector<AudioManifestEntry>>(*text);
  if (!entries)
    return fail(std::move(entries.error()).context("parse audio manifest " + manifest_path.string()));
  auto config = load_app_config();
  if (!config) return fail(std::move(config.error()).context("load config for voice seed"));
  const fs::path registry = models::app_config_registry_dir(*config);
  const auto identity_folder = load_current_identity_folder();

  std::size_t ingested = 0;
  for (const auto& e : *entries) {
    if (!plain_component(e.file)) {
      TV_WARN(kLog, "Demo voice seed: file {} is not a plain file name, skipping",
              codec::debug_quoted(e.file));
      continue;
    }
    const fs::path audio = demo_fixture_audio_path(root, e.file);
    if (!path_exists(audio)) {
      TV_WARN(kLog, "Demo voice seed: audio file missing, skipping {}", audio.string());
      continue;
    }
    // The same text is used for the lookup and for source_file below. Were the two to differ, the
    // next run would not find the note by its recording.
    const std::string source = text::utf8_lossy(audio.string());
    if (index) {
      auto found = registry_paths_by_source_file(*index, source);
      if (found && !found->empty()) continue;
    }
    auto when = timefmt::parse_rfc3339(e.datetime);
    if (!when) {
      TV_WARN(kLog, "Demo voice seed: bad datetime {} ({}), skipping", e.datetime, when.error().to_string());
      continue;
    }
    // The time is turned into UTC before it names the dated folder, so the folder follows the UTC
    // day: 2024-03-05T00:30:00+01:00 is captured as 23:30 on 2024-03-04 and filed under
    // 2024/03/04.
    const std::string captured = utc_rfc3339_text(when->instant());
    models::AssetFrontmatter fm;
    fm.status = models::AssetStatus::Pending;
    fm.visual_status = models::VisualStatus::NotApplicable;
    fm.audio_status = models::AudioStatus::Pending;
    fm.source_file = source;
    fm.voice_source = models::VoiceSource::AppRecorded;
    fm.identity = identity;
    fm.original_filename = e.file + ".m4a";
    fm.md_created_at = utc_rfc3339_text(timefmt::now());
    fm.captured_at = captured;
    if (!e.title.empty()) fm.title = e.title;
    // "auto" is treated like no language at all, so the override stays unset.
    if (!e.language.empty() && e.language != "auto") fm.language_override = e.language;
    const fs::path note =
        identity_folder ? utils::voice_dated_path_in_folder(registry, *identity_folder, captured, e.file)
                        : utils::voice_dated_path(registry, captured, e.file);
    // Without an index an earlier run's note cannot be recognised by its recording; an existing
    // note may be transcribed by now and must not be replaced.
    if (!index && path_exists(note)) continue;
    std::error_code ec;
    fs::create_directories(note.parent_path(), ec);
    const std::string body = "# " + (e.title.empty() ? std::string("Voice Memo") : e.title) +
                             "\n\n## Transcription\n\n_Pending transcription..._\n";
    auto rendered = utils::render_asset_note(fm, body);
    if (!rendered) return fail(std::move(rendered.error()).context("create voice-memo markdown"));
    if (auto w = utils::atomic_write_file_blocking(note, *rendered); !w) return fail(std::move(w.error()));
    // Entering the note at once lets a later entry or run with the same recording find it and
    // skip.
    if (index) (void)registry_upsert_item(*index, note);
    ++ingested;
    TV_INFO(kLog, "Demo voice seed: ingested {} ({})", e.file, e.title);
  }

  std::size_t pruned = 0;
  if (index) {
    // The root goes through the same utf8_lossy conversion as the stored source paths, so that the
    // prefix comparison sees like spellings.
    auto retired = retired_notes(*index, text::utf8_lossy(root.string()));
    if (!retired) return fail(std::move(retired.error()));
    for (const auto& path : *retired) {
      std::error_code ec;
      fs::remove(path, ec);
      (void)registry_delete_item(*index, path);
      ++pruned;
      TV_INFO(kLog, "Demo voice seed: pruned retired fixture asset {}", path);
    }
  }
  if (ingested > 0 || pruned > 0)
    TV_INFO(kLog, "Demo voice seed: {} ingested, {} pruned for {}", ingested, pruned, identity);
  // Pruned notes are only logged; the count returned covers written notes alone.
  return ingested;
}

}  // namespace tavrin::services
