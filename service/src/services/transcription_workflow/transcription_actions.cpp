/*
 * Carries out the user's actions on a single transcription note: four edit its frontmatter and one
 * deletes the note. All take the note's write lock first, then go through load_note, which vets
 * the path and returns the text beside its parsed record. The editing actions change the record
 * and write it back with that text, then refresh the index entry, so the index follows the file.
 * Accepting and deleting source audio share mark_then_remove, which can undo the note's change
 * from the loaded text. Deleting a transcription removes recording, note and index row in that
 * order.
 */
#include "services/transcription_workflow/transcription_actions.h"

#include <fmt/format.h>

#include "base/log.h"
#include "codec/debug_text.h"
#include "codec/describe.h"
#include "services/registry_index/store/item_writes.h"
#include "services/transcription_workflow/library_lookups.h"
#include "services/transcription_workflow/pending_voice_asset.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/files/note_write_lock.h"
#include "utils/frontmatter.h"
#include "utils/nul_text.h"

namespace tavrin::services {
namespace {

constexpr std::string_view kLog = "tavrin::services::transcription_workflow";
namespace fs = std::filesystem;

// The two halves drift apart on purpose: actions edit `record`, while `text` stays as it was read.
// The old text is the base for the frontmatter rewrite and the copy that mark_then_remove puts
// back after a failed deletion.
struct LoadedNote {
  std::string text;
  models::AssetFrontmatter record;
};

// How a path appears inside messages: as sent, or in quoted debug form.
using ShowPath = std::string (*)(const std::string&);
std::string as_sent(const std::string& p) {
  return p;
}
std::string quoted(const std::string& p) {
  return codec::debug_quoted(p);
}

// Checks run from cheap to costly, and the first failure ends the load before any change is made.
// `show` shapes the paths in the messages built here; errors from refuse_nul and
// check_note_in_registry pass through with their own wording.
Result<LoadedNote> load_note(const std::string& file_path, const WorkflowFolders& folders, ShowPath show) {
  if (auto whole = utils::refuse_nul(file_path); !whole) return fail(std::move(whole.error()));
  std::error_code ec;
  (void)fs::status(file_path, ec);
  // A missing file sets the error code too, so a path that does not exist and one that cannot be
  // examined end in the same message. Testing this before the folder check gives a missing note
  // "not found" and not a complaint about its location.
  if (ec) return fail("Markdown file not found: " + show(file_path));
  if (auto inside = check_note_in_registry(file_path, folders); !inside)
    return fail(std::move(inside.error()));
  auto text = utils::file_io::read_utf8_text(file_path);
  if (!text) return fail(std::move(text.error()).context("Failed to read " + show(file_path)));
  auto record = utils::parse_asset_frontmatter(*text);
  if (!record)
    return fail(std::move(record.error()).context("Failed to parse frontmatter for " + show(file_path)));
  return LoadedNote{std::move(*text), std::move(*record)};
}

// The error code is dropped, so a path whose status cannot be read counts as absent and no
// exception leaves the action.
bool file_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

std::string audio_status_text(const std::optional<models::AudioStatus>& s) {
  return s ? std::string(codec::enum_word(*s)) : std::string("none");
}

// Deletes a recording the caller has cleared for deletion. The clearance was by its resolved
// path, which a round may change since: the removal itself goes through no link and checks the
// entry it removes again.
Result<void> remove_source_audio(const fs::path& audio, const WorkflowFolders& folders) {
  auto removed = remove_media_file(audio, folders);
  if (!removed)
    return fail(
        std::move(removed.error()).context(fmt::format("Failed to delete source audio {}", audio.string())));
  // False means that the entry had vanished between the caller's check and this removal. The
  // wanted state is reached anyway, so it is logged and reported as success.
  if (*removed)
    TV_INFO(kLog, "Deleted source audio: {}", audio.string());
  else
    TV_WARN(kLog, "Source audio {} was gone already", audio.string());
  return {};
}

// Writes the marked note, then deletes the recording: a note that cannot be written leaves the
// recording in place, and a recording that cannot be deleted gets the note's old text back, so
// the note never claims to have a recording it lost or to have lost one it has.
Result<void> mark_then_remove(const std::string& file_path, const LoadedNote& note,
                              const models::AssetFrontmatter& marked, const std::optional<fs::path>& audio,
                              const WorkflowFolders& folders) {
  if (auto w = update_asset_note_frontmatter(file_path, note.text, marked); !w)
    return fail(std::move(w.error()));
  // With no recording to remove, the note's rewrite is the whole job. Callers pass none when the
  // note names no file, when the file is missing, or when accepting keeps it.
  if (!audio) return {};
  auto removed = remove_source_audio(*audio, folders);
  if (!removed) {
    // A failed restore is only logged: the caller still gets the deletion error, which is the
    // cause. The note then keeps its new marks although the recording is still there.
    if (auto back = utils::atomic_rewrite_file_blocking(file_path, note.text); !back)
      TV_ERROR(kLog, "Could not restore {} after its recording stayed: {}", file_path,
               back.error().to_string());
  }
  return removed;
}

}  // namespace

Result<void> accept_transcription(const std::string& file_path, const RegistryIndex* index,
                                  const WorkflowFolders& folders) {
  utils::NoteWriteLock held(file_path);  // from the read to the write, against the speech worker
  auto note = load_note(file_path, folders, as_sent);
  if (!note) return fail(std::move(note.error()));
  auto& fm = note->record;
  fm.transcription_accepted = true;
  // `doomed` and `gone` together cover three outcomes for a named recording. In the Media folder:
  // doomed is set and transcript_only becomes true. Missing: nothing to delete, but
  // transcript_only still becomes true. Present elsewhere: doomed stays empty, gone turns false
  // and the flag is not touched.
  std::optional<fs::path> doomed;
  // Narrows the media folders to the first one. With {Media, Pictures} only Media remains, so a
  // file in Pictures fails the deletable test below; with an empty list the end offset is 0 and
  // the copy is empty, without stepping past the end.
  const WorkflowFolders app_media{
      folders.registry, {folders.media.begin(), folders.media.begin() + (folders.media.empty() ? 0 : 1)}};
  if (fm.source_file) {
    auto audio = asset_source_audio_path(file_path, *fm.source_file, fm);
    if (!audio) return fail(std::move(audio.error()));
    bool gone = true;
    if (file_exists(*audio)) {
      if (deletable_media_file(*audio, app_media)) {
        doomed = *audio;
      } else {
        TV_WARN(kLog, "Kept source audio {}: it is not in the Media folder", audio->string());
        gone = false;
      }
    } else {
      TV_WARN(kLog, "Source audio not found at {}, marking as deleted anyway", audio->string());
    }
    if (gone) fm.transcript_only = true;
  }
  // The narrowed folders are passed on as well, so the removal checks against the same single
  // folder as the decision above.
  if (auto done = mark_then_remove(file_path, *note, fm, doomed, app_media); !done) return done;
  workflow_update_index_entry(file_path, index);
  TV_INFO(kLog, "Accepted transcription for {}", file_path);
  return {};
}

Result<void> delete_source_audio(const std::string& file_path, const RegistryIndex* index,
                                 const WorkflowFolders& folders) {
  utils::NoteWriteLock held(file_path);  // from the read to the write, against the speech worker
  auto note = load_note(file_path, folders, as_sent);
  if (!note) return fail(std::move(note.error()));
  auto& fm = note->record;
  // An absent flag counts as false, so only an explicit true refuses.
  if (fm.transcript_only.value_or(false)) return fail("Source audio already deleted");
  std::optional<fs::path> doomed;
  if (fm.source_file) {
    auto audio = asset_source_audio_path(file_path, *fm.source_file, fm);
    if (!audio) return fail(std::move(audio.error()));
    if (file_exists(*audio)) {
      // Unlike accepting, which keeps such a file and goes on, this refuses outright, and it does
      // so before the note is written.
      if (!deletable_media_file(*audio, folders))
        return fail(fmt::format("Not an audio or video file in a media folder: {}", audio->string()));
      doomed = *audio;
    } else {
      TV_WARN(kLog, "Source audio not found at {}", audio->string());
    }
  }
  // Set also when the note names no recording or the file is missing, so a second call is refused
  // either way.
  fm.transcript_only = true;
  if (auto done = mark_then_remove(file_path, *note, fm, doomed, folders); !done) return done;
  workflow_update_index_entry(file_path, index);
  TV_INFO(kLog, "Made transcript-only: {}", file_path);
  return {};
}

Result<void> force_retranscribe(const std::string& file_path, const RegistryIndex* index,
                                const std::optional<std::string>& language, const WorkflowFolders& folders) {
  utils::NoteWriteLock held(file_path);  // from the read to the write, against the speech worker
  auto note = load_note(file_path, folders, as_sent);
  if (!note) return fail(std::move(note.error()));
  auto& fm = note->record;
  if (fm.transcript_only.value_or(false))
    return fail("Cannot retranscribe \u2014 source audio has been deleted (transcript_only=true)");

  bool changed = false;
  if (language) {
    // The comparison is exact: "auto" clears the override, but "AUTO" or " en" is stored as given.
    if (language->empty() || *language == "auto") {
      // `changed` has to be taken before the override is overwritten. Clearing counts as a change
      // only if one was set; below, an unset override differs from any text, so setting the first
      // one counts too.
      changed = fm.language_override.has_value();
      fm.language_override.reset();
    } else {
      changed = fm.language_override != *language;
      fm.language_override = *language;
    }
  }
  const bool nothing_to_reset = fm.audio_status == models::AudioStatus::Pending && !fm.transcription &&
                                !fm.transcription_error && !fm.lock && !fm.error;
  // Skipping the write leaves the file's bytes and the index entry alone. A pending note with
  // language_override "sv" and a request for "sv" stops here; a request for "en" goes on to the
  // full reset.
  if (!(nothing_to_reset && !changed)) {
    if (fm.language_override)
      TV_INFO(kLog, "Force-retranscribe forcing language={} for {}", *fm.language_override, file_path);
    else if (changed)
      TV_INFO(kLog, "Force-retranscribe reset to auto-detect for {}", file_path);
    fm.audio_status = models::AudioStatus::Pending;
    fm.status = models::AssetStatus::Pending;
    fm.transcription.reset();
    fm.transcription_error.reset();
    fm.transcribed_at.reset();
    fm.lock.reset();
    fm.error.reset();
    if (auto w = update_asset_note_frontmatter(file_path, note->text, fm); !w)
      return fail(std::move(w.error()));
    workflow_update_index_entry(file_path, index);
  }
  TV_INFO(kLog, "Force-retranscribe queued for {}", file_path);
  return {};
}

Result<void> delete_transcription(const std::string& file_path, const RegistryIndex* index,
                                  const WorkflowFolders& folders) {
  utils::NoteWriteLock held(file_path);  // from the read to the write, against the speech worker
  auto note = load_note(file_path, folders, as_sent);
  if (!note) return fail(std::move(note.error()));
  const auto& fm = note->record;
  if (!fm.transcript_only.value_or(false) && fm.source_file) {
    auto audio = asset_source_audio_path(file_path, *fm.source_file, fm);
    // A recording that cannot be located does not stop the deletion, unlike in the other actions:
    // the note is going away, so only its file stays behind.
    if (audio && file_exists(*audio)) {
      if (!deletable_media_file(*audio, folders)) {
        TV_WARN(kLog, "Kept {}: not an audio or video file in a media folder", audio->string());
      } else {
        // The recording goes before the note. If its removal fails, the note is still there to
        // name it and the action can be repeated; if the note's removal fails later, a repeat
        // finds the audio missing and moves on to the note.
        if (auto removed = remove_source_audio(*audio, folders); !removed) return removed;
      }
    }
  }
  auto removed = remove_registry_note(file_path, folders);
  if (!removed)
    return fail(std::move(removed.error()).context(fmt::format("Failed to delete markdown {}", file_path)));
  if (index) {
    // The note is already off the disk, so a failed row removal cannot turn the action into a
    // failure.
    if (auto r = registry_delete_item(*index, file_path); !r)
      TV_WARN(kLog, "delete_transcription: index remove failed for {}: {}", file_path, r.error().outermost());
  }
  TV_INFO(kLog, "Deleted transcription + source: {}", file_path);
  return {};
}

Result<void> abort_transcription(const std::string& file_path, const RegistryIndex* index,
                                 const WorkflowFolders& folders) {
  utils::NoteWriteLock held(file_path);  // from the read to the write, against the speech worker
  auto note = load_note(file_path, folders, quoted);
  if (!note) return fail(std::move(note.error()));
  auto& fm = note->record;
  TV_WARN(kLog, "[ABORT] Cancelling transcription for {} (audio_status was {})", quoted(file_path),
          audio_status_text(fm.audio_status));
  // Only the audio status turns cancelled; `status` and any transcription text already in the note
  // stay as they were.
  fm.audio_status = models::AudioStatus::Cancelled;
  fm.transcription_error = "Cancelled by user";
  fm.lock.reset();
  if (auto w = update_asset_note_frontmatter(file_path, note->text, fm); !w)
    return fail(std::move(w.error()).context("Failed to update frontmatter for " + quoted(file_path)));
  workflow_update_index_entry(file_path, index);
  TV_WARN(kLog, "[ABORT] Transcription cancelled and persisted for {}", quoted(file_path));
  return {};
}

}  // namespace tavrin::services
