// The speech engine's progress callback for one asset note: every report becomes an
// "asset-status-updated" event with the text so far, and at segment counts 0, 1 and every 20th
// the text so far is also written into the note's `transcription`, so that a note read during
// a long run already holds a partial transcript.
#pragma once

#include <filesystem>
#include <string>

#include "integrations/transcription/wirrel_transcribe.h"
#include "workers/whisper_processor/asset_status_update.h"

namespace tavrin::workers {

struct PartialTranscriptionTarget {
  std::filesystem::path note_path;
  std::string note_name;  // for log lines; "unknown" when the path has none
  std::string file_path;  // the events' file_path
  std::string item_type;  // "voice_memo" or "video"
  StatusEventFn emit;
};

PartialTranscriptionTarget partial_transcription_target(const std::filesystem::path& note_path, bool is_video,
                                                        StatusEventFn emit);

// Whether a report with this many segments rewrites the note.
bool partial_write_point(std::uint64_t segment_count);

// Handles one report. A note that cannot be read or parsed at a write point gives no event; one
// that cannot be written logs a warning and gives no event. Never fails towards the engine.
void update_partial_transcription(const PartialTranscriptionTarget& target,
                                  const integrations::transcription::TranscriptionProgress& progress);

integrations::transcription::TranscriptionProgressCallback partial_transcription_callback(
    PartialTranscriptionTarget target);

}  // namespace tavrin::workers
