/*
 * Turns the speech engine's progress reports into status events and, at some of them, into a
 * rewrite of the note's frontmatter. The target is prepared once and then owned by the callback,
 * which passes each report to update_partial_transcription. At a write point the note comes first
 * and the event second, and a failed write drops that event. No state is kept between reports, so
 * a later one is handled afresh.
 */
#include "workers/whisper_processor/partial_transcription.h"

#include "base/log.h"
#include "text/utf8.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/file_io.h"
#include "utils/frontmatter.h"
#include "workers/whisper_processor/note_files.h"

namespace tavrin::workers {
namespace {

constexpr std::string_view kLog = "tavrin::workers::whisper_processor";

// Reads the note, sets its `transcription` and writes the frontmatter back; false when nothing
// should be published for this report.
bool write_partial(const PartialTranscriptionTarget& target, const std::string& text,
                   std::uint64_t segments) {
  auto note = utils::file_io::read_text(target.note_path);
  if (!note) return false;
  auto frontmatter = utils::parse_asset_note(*note);
  if (!frontmatter) return false;
  // The report carries the whole text so far, so it replaces the earlier partial text and is not
  // appended. The other parsed fields go back as they were read.
  frontmatter->transcription = text;
  if (auto written = write_note_frontmatter_blocking(target.note_path, *frontmatter); !written) {
    TV_WARN(kLog, "Failed to update partial transcription for {}: {}", target.note_name,
            written.error().to_string());
    return false;
  }
  TV_DEBUG(kLog, "Updated partial transcription for {}: segment {}, {} chars", target.note_name, segments,
           text.size());
  return true;
}

}  // namespace

PartialTranscriptionTarget partial_transcription_target(const std::filesystem::path& note_path, bool is_video,
                                                        StatusEventFn emit) {
  PartialTranscriptionTarget t;
  t.note_path = note_path;
  const std::string name = note_path.filename().string();
  t.note_name = name.empty() || !text::is_valid_utf8(name) ? "unknown" : name;
  // The events carry this path as JSON, and nlohmann::json throws by default when it dumps a
  // string that is not valid UTF-8.
  t.file_path = text::utf8_lossy(note_path.string());
  t.item_type = is_video ? "video" : "voice_memo";
  t.emit = std::move(emit);
  return t;
}

bool partial_write_point(std::uint64_t segment_count) {
  // Counts 2 to 19 only send events; 20, 40 and 60 rewrite the note as well. This limits the file
  // work in a long run.
  return segment_count <= 1 || segment_count % 20 == 0;
}

void update_partial_transcription(const PartialTranscriptionTarget& target,
                                  const integrations::transcription::TranscriptionProgress& progress) {
  std::optional<float> percent;
  // A fraction of 0.125 becomes 12.5. At zero or below, percent stays empty and the payload has no
  // progress_percent key.
  if (progress.progress > 0) percent = progress.progress * 100.0f;
  if (partial_write_point(progress.completed_segments)) {
    // The result is needed before going on, so the event for a write point is not sent until the
    // note holds the same text.
    const bool written = utils::run_blocking(
        [&] { return write_partial(target, progress.partial_text, progress.completed_segments); });
    if (!written) return;
  }
  // visual_status is left unset and goes out as null, since these reports concern only the audio.
  AssetStatusUpdate u;
  u.file_path = target.file_path;
  u.status = "processing";
  u.audio_status = "processing";
  u.item_type = target.item_type;
  u.detail = "segment_" + std::to_string(progress.completed_segments);
  u.progress_percent = percent;
  u.transcribed_secs = progress.transcribed_secs;
  u.partial_text = progress.partial_text;
  emit_asset_status(target.emit, u);
}

integrations::transcription::TranscriptionProgressCallback partial_transcription_callback(
    PartialTranscriptionTarget target) {
  // The target is moved into the closure, so the callback stays usable after the caller's own
  // object is gone.
  return [target = std::move(target)](const integrations::transcription::TranscriptionProgress& p) {
    update_partial_transcription(target, p);
  };
}

}  // namespace tavrin::workers
