// The file and ffmpeg steps of a Voice Memos watch: finding the recording in progress, copying
// it to a snapshot that can be read while it grows, measuring the snapshot, cutting a piece of
// it into 16 kHz mono WAV for the speech engine, and finding the newest finished recording.
//
// Working files go into a folder the caller owns (a private 0700 folder of the watch), each under
// a name of its own created exclusively; the caller deletes them after use. All calls block:
// they do file work and wait for ffmpeg.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "integrations/voice_memos/live_watcher.h"

namespace tavrin::integrations::voice_memos {

// The first recording-like file in a folder directly inside capture_dir, in listing order; it
// is stored in current_recording. None when there is none (current_recording cleared), and when
// capture_dir cannot be read (current_recording left as it was).
std::optional<std::filesystem::path> find_active_voice_memo_recording(LiveWatcher& watcher);

// Copies the recording to a new "vm_snapshot[-N].m4a" in `work_dir` (refused when empty). Error "Failed to
// copy recording: {}".
Result<std::filesystem::path> snapshot_active_recording(const std::filesystem::path& work_dir,
                                                        const std::filesystem::path& recording);

// The "Duration:" of ffmpeg's description of the snapshot, in seconds. Errors "Failed to run
// ffmpeg: {}" and "Could not parse duration from ffmpeg output".
Result<double> probe_snapshot_duration(const LiveWatcher& watcher, const std::filesystem::path& snapshot);

// The seconds of the first "Duration:" line of ffmpeg's error output; later lines are not tried.
std::optional<double> duration_line_seconds(std::string_view ffmpeg_err);

// Cuts `length` seconds from `start` of `input` into a new "vm_chunk[-N].wav" in `work_dir`.
// Errors "Failed to run ffmpeg: {}", "ffmpeg extraction failed"; nothing is left behind then.
Result<std::filesystem::path> extract_audio_segment(const LiveWatcher& watcher,
                                                    const std::filesystem::path& work_dir,
                                                    const std::filesystem::path& input, double start,
                                                    double length);

// Cuts everything new up to `duration` (plan_chunk); last_offset is not moved (commit_chunk does
// that once the text is in).
Result<LiveChunk> extract_chunk(const LiveWatcher& watcher, const std::filesystem::path& work_dir,
                                const std::filesystem::path& snapshot, double duration);

// A number as ffmpeg gets it: the shortest decimal form, no exponent, no point for whole numbers.
std::string ffmpeg_seconds_text(double value);

struct RecentRecording {
  std::string file_name;  // invalid UTF-8 replaced
  std::filesystem::path path;
  std::filesystem::file_time_type modified;
};

// The newest recording-like file directly in the Recordings folder modified at most
// `max_age_secs` whole seconds before `now`; files modified after `now` are skipped, and of two
// equal times the one listed first stays.
std::optional<RecentRecording> find_recent_voice_memo_recording(
    const LiveWatcher& watcher, std::int64_t max_age_secs,
    std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());

// ffmpeg_path when it names something that exists, else "ffmpeg" from PATH.
std::string live_watcher_ffmpeg_program(const LiveWatcher& watcher);

// The note path with its extension replaced by "live.txt": "<stem>.live.txt" beside the note.
std::filesystem::path live_transcript_path(const std::filesystem::path& note);

}  // namespace tavrin::integrations::voice_memos
