/*
 * Decides whether one asset note needs repair and rewrites its frontmatter if so. A note whose
 * modification time matches the remembered one is skipped before anything is read, unless the
 * sweep is full. Otherwise the note is read, parsed, checked and written back under one write
 * lock. The checks edit the same parsed frontmatter and report whether they changed it, so several
 * repairs end in one write and one event. The memory of modification times, shared across calls
 * under its own mutex, is updated last.
 */
#include "workers/reconciler/asset_note_check.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <system_error>

#include "base/log.h"
#include "integrations/photos/photo_library.h"
#include "models/derived_settings.h"
#include "services/asset_notes/asset_notes.h"
#include "services/config_service.h"
#include "services/round_paths.h"
#include "text/utf8.h"
#include "utils/files/file_hash.h"
#include "utils/files/file_io.h"
#include "utils/files/note_write_lock.h"
#include "utils/frontmatter.h"
#include "workers/whisper_processor/asset_lock.h"
#include "workers/whisper_processor/asset_status_update.h"

namespace tavrin::workers::reconciler {
namespace {

namespace fs = std::filesystem;
using models::AssetStatus;
using models::AudioStatus;
using models::VisualStatus;

constexpr std::string_view kLog = "tavrin::workers::reconciler";

// A time that cannot be read comes back empty; the caller then neither skips the note nor
// remembers it.
std::optional<fs::file_time_type> modified(const fs::path& p) {
  std::error_code ec;
  auto t = fs::last_write_time(p, ec);
  if (ec) return std::nullopt;
  return t;
}

// The recording a memo note names, only where the service may read it on a note's word (a round
// can write notes): a Voice Memos recording inside that folder, anything else inside the vault or
// a media folder, never in a closed folder, reached through no link (services/round_paths.h).
std::optional<services::RootedPath> source_recording(const models::AssetFrontmatter& fm,
                                                     const fs::path& recordings) {
  using models::VoiceSource;
  // Any other source is taken as a file of the Voice Memos folder, and the two kinds are resolved
  // against different roots.
  const bool own =
      fm.voice_source == VoiceSource::AppRecorded || fm.voice_source == VoiceSource::MediaFolder ||
      fm.voice_source == VoiceSource::CliImported || fm.voice_source == VoiceSource::LegacyDocumentsFolder;
  if (!own) {
    // Joining alone does not confine the path: an absolute source_file replaces the folder, and
    // "../x.m4a" climbs out of it. The root check after the join is what refuses both.
    auto where =
        services::path_beneath_roots(recordings / *fm.source_file, {recordings}, "the Voice Memos folder");
    if (!where) return std::nullopt;
    return std::move(*where);
  }
  auto where = services::path_beneath_roots(*fm.source_file, services::note_source_roots(),
                                            services::kRoundMediaRoots);
  if (!where) return std::nullopt;
  return std::move(*where);
}

// Compares the stored hash with the recording's present one and returns true if the frontmatter
// was changed. A recording that is missing, refused or unreadable leaves the note as it is, so a
// finished transcription is dropped only when a different hash was really computed.
bool check_source(models::AssetFrontmatter& fm, const fs::path& note, const fs::path& recordings,
                  SweepCounters& counters) {
  if (fm.status != AssetStatus::Done || !fm.source_file || !fm.source_file_xxhash) return false;
  auto source = source_recording(fm, recordings);
  if (!source) return false;
  struct stat st {};
  // The hash is taken from the opened descriptor rather than by path, so the file that passed the
  // root check is the file that is hashed.
  auto opened = services::open_file_beneath(*source, st);
  if (!opened) return false;
  auto current = utils::hash_opened_file_xxh3(opened->get());
  if (!current || *current == *fm.source_file_xxhash) return false;
  TV_INFO(kLog, "Source file changed for {}: stored={}, current={} - re-queuing for transcription",
          note.string(), *fm.source_file_xxhash, *current);
  fm.status = AssetStatus::Pending;
  fm.audio_status = AudioStatus::Pending;
  fm.transcription.reset();
  fm.transcription_error.reset();
  fm.transcribed_at.reset();
  // Without a stored hash this check returns early, so the old recording's hash cannot be compared
  // again.
  fm.source_file_xxhash.reset();
  ++counters.source_changed;
  return true;
}

bool check_photo(models::AssetFrontmatter& fm, const fs::path& note, SweepCounters& counters) {
  if (fm.status != AssetStatus::Done || !fm.photo_modification_date || !fm.photo_uuid) return false;
  auto status = integrations::photos::photo_status_here(*fm.photo_uuid);
  if (!status) {
    TV_DEBUG(kLog, "Failed to get status for photo {} during reconciliation: {}", *fm.photo_uuid,
             status.error().to_string());
    return false;
  }
  // A photo without a modification date gives nothing to compare, so the note stays as it is.
  if (!status->modification_date) return false;
  const std::string* current = &*status->modification_date;
  if (services::timestamps_differ(*fm.photo_modification_date, *current)) {
    TV_INFO(kLog, "Photo/video edited for {}: stored_mod={}, current_mod={} - re-queuing for captioning",
            note.string(), *fm.photo_modification_date, *current);
    fm.status = AssetStatus::Pending;
    fm.visual_status = VisualStatus::Pending;
    fm.caption.reset();
    fm.caption_error.reset();
    fm.captioned_at.reset();
    fm.photo_modification_date.reset();
    fm.source_file_xxhash.reset();
    ++counters.photo_hash_changed;
    return true;
  }
  // The dates count as the same moment here but may be spelled differently. The library's spelling
  // is then stored without re-queuing or counting; the next check finds equal text and writes
  // nothing.
  if (*fm.photo_modification_date == *current) return false;
  fm.photo_modification_date = *current;
  return true;
}

// Runs after the other checks, since it works out the overall status from side states they may
// just have set to pending.
bool check_lock(models::AssetFrontmatter& fm, const fs::path& note, SweepCounters& counters) {
  if (!fm.lock || !asset_lock_is_stale(fm)) return false;
  ++counters.stale_found;
  TV_WARN(kLog, "Found stale lock on {}: {} (resetting to pending)", note.string(), *fm.lock);
  fm.lock.reset();
  // Other states, such as failed or done, are outcomes rather than work in progress, so they lose
  // only the lock.
  if (fm.status == AssetStatus::Pending || fm.status == AssetStatus::Processing) {
    if (fm.visual_status == VisualStatus::Processing) {
      TV_INFO(kLog, "Resetting visual_status from Processing to Pending");
      fm.visual_status = VisualStatus::Pending;
    }
    if (fm.audio_status == AudioStatus::Processing) {
      TV_INFO(kLog, "Resetting audio_status from Processing to Pending");
      fm.audio_status = AudioStatus::Pending;
    }
    // An absent state is not finished. Audio done with visual not_applicable gives done; audio
    // done with no visual_status gives pending.
    const bool audio_finished = fm.audio_status == AudioStatus::Done ||
                                fm.audio_status == AudioStatus::NotApplicable ||
                                fm.audio_status == AudioStatus::Cancelled;
    const bool visual_finished =
        fm.visual_status == VisualStatus::Done || fm.visual_status == VisualStatus::NotApplicable;
    fm.status = audio_finished && visual_finished ? AssetStatus::Done : AssetStatus::Pending;
  }
  ++counters.reset;
  TV_INFO(kLog, "Reset stale lock on {}", note.string());
  return true;
}

// An absent state stays absent and reaches the event payload as null.
std::optional<std::string> word_of(const std::optional<AudioStatus>& s) {
  return s ? std::optional(audio_status_word(*s)) : std::nullopt;
}
std::optional<std::string> word_of(const std::optional<VisualStatus>& s) {
  return s ? std::optional(visual_status_word(*s)) : std::nullopt;
}

}  // namespace

Result<> reconcile_asset_note(const fs::path& note, SweepContext& context, NoteTimes& times) {
  // Taken before the read: an edit that lands later gives the file another time than the one
  // remembered, so the next sweep reads it again.
  const auto stamp = modified(note);
  if (stamp && !context.full_sweep) {
    // Released before the note's write lock is taken. Further down the mutex is taken inside that
    // lock, so holding it here would reverse the order.
    std::lock_guard lock(times.mu);
    auto seen = times.seen.find(note);
    if (seen != times.seen.end() && seen->second == *stamp) {
      ++context.counters.skipped_unchanged;
      return {};
    }
  }

  bool rewritten = false;
  std::optional<std::string> lock_after;
  {
    // From the read to the write-back, so a worker of this run never loses a lock it took.
    utils::NoteWriteLock held(note);
    auto text = utils::file_io::read_utf8_text(note);
    if (!text) return fail(std::move(text.error()));
    auto fm = utils::parse_asset_note(*text);
    if (!fm) return fail(std::move(fm.error()));

    // The operator |= does not short-circuit, so a change found by one check does not keep the
    // next from running.
    bool dirty = false;
    if (context.recordings_dir) dirty |= check_source(*fm, note, *context.recordings_dir, context.counters);
    if (context.photo_access) dirty |= check_photo(*fm, note, context.counters);
    dirty |= check_lock(*fm, note, context.counters);
    lock_after = fm->lock;

    if (dirty) {
      auto written = services::rewrite_note_frontmatter(note, *fm, *text);
      if (!written) return fail(std::move(written.error()));
      // False means the file no longer held the text that was read. Nothing was written, and
      // forgetting the note makes the next sweep read it.
      if (!*written) {
        TV_INFO(kLog, "{} changed while it was being reconciled; left for the next sweep", note.string());
        std::lock_guard lock(times.mu);
        times.seen.erase(note);
        return {};
      }
      rewritten = true;
      if (context.emit)
        context.emit("asset-status-updated",
                     services::reconciler_status_payload(
                         text::utf8_lossy(note.string()), asset_status_word(fm->status),
                         word_of(fm->audio_status), word_of(fm->visual_status)));
    }
  }

  std::lock_guard lock(times.mu);
  // A lock can go stale without the file changing, so a remembered time would hide it until a full
  // sweep.
  if (lock_after) {
    times.seen.erase(note);  // looked at again next time
  } else if (rewritten) {
    // The write gave the file a new time; keeping the earlier stamp would cost another read next
    // sweep.
    if (auto now = modified(note)) times.seen[note] = *now;
  } else if (stamp) {
    times.seen[note] = *stamp;
  }
  return {};
}

// The returned function holds its own shared pointer, so the memory lives as long as any copy of
// the check.
AssetNoteCheck asset_note_check(std::shared_ptr<NoteTimes> times) {
  return [times](const fs::path& note, SweepContext& context) {
    return reconcile_asset_note(note, context, *times);
  };
}

}  // namespace tavrin::workers::reconciler
