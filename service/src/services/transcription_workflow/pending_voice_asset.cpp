/*
 * Creates the note that stands for a recording until it is transcribed, and rewrites the
 * frontmatter of an existing note. Creation runs in a fixed order: config and identity give the
 * dated folder, frontmatter and body are rendered into one text, the text is published under a
 * free name, and the index is told last. An index row is thus written only for a note already on
 * disk, and the note's path is returned even if indexing fails.
 */
#include "services/transcription_workflow/pending_voice_asset.h"

#include <fmt/format.h>

#include "base/log.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/registry_index/store/item_writes.h"
#include "services/round_paths.h"
#include "services/vault_layout/identity_folder.h"
#include "text/utf8.h"
#include "time/rfc3339.h"
#include "utils/dated_paths.h"
#include "utils/files/atomic_write.h"
#include "utils/files/exclusive_file.h"
#include "utils/files/file_io.h"
#include "utils/frontmatter.h"

namespace tavrin::services {
namespace {

constexpr std::string_view kLog = "tavrin::services::transcription_workflow";

// The identity folder is handled as plain text, so both separators count on whichever platform
// this runs.
bool is_separator(char c) {
  return c == '/' || c == '\\';
}

}  // namespace

std::string utc_rfc3339_text(timefmt::Instant instant) {
  return timefmt::format_rfc3339(instant);
}

std::pair<std::string, std::string> registry_source_and_provider(
    const std::optional<std::string>& identity_folder) {
  if (identity_folder) {
    const std::string& f = *identity_folder;
    // Looks for a separator, "local" and another separator, seven characters from `i`. The bound
    // keeps f[i + 6] in range, and as an addition it cannot wrap for short text as size() - 6
    // would. "abc/local/laptop" matches at i = 3, with the second separator at 9; a leading
    // "local/" or a trailing "/local" does not match.
    for (std::size_t i = 0; i + 6 < f.size(); ++i) {
      if (is_separator(f[i]) && f.compare(i + 1, 5, "local") == 0 && is_separator(f[i + 6])) {
        // At least two separators were found, so `last` is valid. Deeper folders are skipped:
        // "a/local/b/c" gives "c", and "abc/local/" gives an empty provider.
        std::size_t last = f.find_last_of("/\\");
        return {"local", f.substr(last + 1)};
      }
    }
  }
  return {"cloud", "icloud"};
}

models::AssetFrontmatter pending_voice_frontmatter(const PendingVoiceAsset& in,
                                                   const std::optional<std::string>& identity_id,
                                                   const std::optional<std::string>& identity_folder) {
  models::AssetFrontmatter fm;
  fm.status = models::AssetStatus::Pending;
  fm.visual_status = models::VisualStatus::NotApplicable;
  fm.audio_status = models::AudioStatus::Pending;
  fm.source_file = text::utf8_lossy(in.audio_path.string());
  fm.source_file_xxhash = in.source_file_xxhash;
  if (in.language && !in.language->empty() && *in.language != "auto") fm.language_override = in.language;
  fm.md_created_at = utc_rfc3339_text(in.created_at);
  fm.captured_at = utc_rfc3339_text(in.captured_at);
  fm.original_filename = in.original_filename;
  fm.voice_source = in.voice_source;
  fm.source_clip = in.source_clip;
  fm.identity = identity_id;
  // Source and provider follow from the folder alone; the identity id is copied and has no part in
  // the choice.
  auto [source, provider] = registry_source_and_provider(identity_folder);
  fm.registry_source = source;
  fm.registry_provider = provider;
  if (in.ephemeral) fm.ephemeral = true;
  return fm;
}

std::string pending_voice_body(const std::optional<std::string>& original_filename) {
  std::string body = "# Voice Memo\n\n";
  if (original_filename) body += fmt::format("_Imported from `{}`_\n\n", *original_filename);
  body += "## Transcription\n\n_Pending transcription..._\n";
  return body;
}

Result<std::filesystem::path> create_pending_voice_asset(const PendingVoiceAsset& in) {
  auto config = load_app_config();
  if (!config) return fail(std::move(config.error()).context("Failed to load config"));
  const auto registry_dir = models::app_config_registry_dir(*config);
  const auto identity_folder = load_current_identity_folder();
  const auto identity_id = config->active_identity_id;

  auto fm = pending_voice_frontmatter(in, identity_id, identity_folder);
  // The folder is chosen from the same UTC text that the note records as `captured_at`, so the two
  // agree on the day: 01:30 at +02:00 on 1 January is filed under 31 December.
  const std::string captured = utc_rfc3339_text(in.captured_at);
  // The dated folder of the note; its own name is chosen below.
  auto first_choice = identity_folder ? utils::voice_dated_path_in_folder(registry_dir, *identity_folder,
                                                                          captured, in.note_stem)
                                      : utils::voice_dated_path(registry_dir, captured, in.note_stem);
  const auto folder = first_choice.parent_path();
  // The folder must exist before names are tried in it, and `in_world` must outlive the publishing
  // below, which uses the value it holds.
  auto in_world = make_folder_to_write(folder, in.world);
  if (!in_world)
    return fail(std::move(in_world.error())
                    .context(fmt::format("Failed to create parent dir for {}", first_choice.string())));

  // Rendered before a name is taken, so a record that cannot be rendered leaves no note behind,
  // though its folder has been made by then.
  auto text = utils::render_asset_note(fm, pending_voice_body(in.original_filename));
  if (!text) return fail(std::move(text.error()).context("Failed to create markdown content"));

  // The callback gets the candidate path and may run more than once, so it must only create a new
  // file and never overwrite: a taken name has to fail for the next number to be tried.
  auto note = utils::create_with_free_name(folder, in.note_stem, ".md", [&](const std::filesystem::path& p) {
    return utils::publish_new_file(p, *text, in_world->get());
  });
  if (!note) return fail(std::move(note.error()));

  // A round's note stays out of the index even when one is lent. A failure here does not fail the
  // call, since the note is already written and a caller trying again would create a second one.
  if (in.registry && !in.world) {
    if (auto r = registry_upsert_item(*in.registry, *note); !r)
      TV_WARN(kLog, "create_pending_voice_asset: index update failed for {}: {}", note->string(),
              r.error().outermost());
  }
  return note;
}

// The body comes from `current_text`, not from the file, so the caller must pass a fresh reading:
// whatever was written to the note since then is replaced. The new text is complete before the
// file is touched.
Result<void> update_asset_note_frontmatter(const std::filesystem::path& note, std::string_view current_text,
                                           const models::AssetFrontmatter& record) {
  auto split = utils::split_markdown_frontmatter(current_text);
  if (!split)
    return fail(
        std::move(split.error()).context(fmt::format("Failed to update frontmatter for {}", note.string())));
  auto text = utils::render_asset_note(record, split->body);
  if (!text)
    return fail(
        std::move(text.error()).context(fmt::format("Failed to update frontmatter for {}", note.string())));
  return utils::atomic_rewrite_file_blocking(note, *text);
}

}  // namespace tavrin::services
