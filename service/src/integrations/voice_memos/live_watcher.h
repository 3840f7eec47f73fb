// The live watcher record of a Voice Memos watch: the Capture folder, the transcript so far and
// the chunk bookkeeping with which the poll loop decides when and what to cut. The start route,
// the stop route, the poll loop and its finish share one record; each operation below is called
// with the record's lock held by the caller. Pure: no files, no processes.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::integrations::voice_memos {

struct LiveWatcher {
  std::filesystem::path capture_dir;
  std::string transcript;
  std::optional<std::filesystem::path> ffmpeg_path;
  // The recording in progress the finder found last; the finder sets and clears it.
  std::optional<std::filesystem::path> current_recording;
  std::shared_ptr<std::atomic<bool>> stop_requested = std::make_shared<std::atomic<bool>>(false);
  // Seconds of the recording whose text is in the transcript (or that was cut before a failure).
  double last_offset = 0.0;
  double chunk_secs = 5.0;    // new audio needed before a chunk is cut
  double overlap_secs = 1.0;  // audio before last_offset repeated at the start of each chunk
};

// One cut piece of the recording: new audio from start_secs (the offset before the cut) to
// end_secs (the measured duration); the file starts overlap_secs earlier.
struct LiveChunk {
  std::filesystem::path wav_path;
  double start_secs = 0.0;
  double end_secs = 0.0;
};

// What to cut: from `start` for `length` seconds, up to `end`.
struct ChunkSpan {
  double start = 0.0;
  double length = 0.0;
  double end = 0.0;
};

// "<home>/Library/Group Containers/group.com.apple.VoiceMemos.shared/Recordings/Capture"; an
// empty home gives the path from the root.
std::filesystem::path voice_memos_capture_dir(std::string_view home);
LiveWatcher live_watcher_new(std::string_view home);

// Back to a fresh watch: offset 0, no transcript, no recording, no stop request; the folder,
// ffmpeg and chunk sizes stay.
void reset_live_watcher(LiveWatcher& watcher);
void set_ffmpeg_path(LiveWatcher& watcher, std::filesystem::path path);
void request_stop(LiveWatcher& watcher);
bool is_stop_requested(const LiveWatcher& watcher);

// Adds a chunk's text, trimmed, after one blank; an empty text changes nothing.
void append_transcript(LiveWatcher& watcher, std::string_view text);

// Whether at least chunk_secs of audio lies beyond last_offset.
bool has_new_chunk_available(const LiveWatcher& watcher, double duration);

// The cut for a recording measured at `duration`: from overlap_secs before last_offset (not
// below 0) up to the whole duration, so nothing that accumulated is left out. Error "Not enough
// audio: {:.1}s available, need {:.1}s" below chunk_secs of new audio.
Result<ChunkSpan> plan_chunk(const LiveWatcher& watcher, double duration);

// Moves last_offset to the chunk's end once its text is in; never backwards.
void commit_chunk(LiveWatcher& watcher, const LiveChunk& chunk);

// The size of the file in bytes / 10000 as seconds; none when it cannot be read or is smaller
// than 1000 bytes.
std::optional<double> estimate_duration_from_size(const std::filesystem::path& recording);

// The parent of capture_dir, else "<HOME>/Library/.../Recordings" with HOME read now.
std::filesystem::path voice_memos_recordings_dir(const LiveWatcher& watcher);

}  // namespace tavrin::integrations::voice_memos
