/*
 * Keeps the bookkeeping of a live transcription: how far the recording has been handled, what text
 * has been gathered and whether a stop was asked for. For each measured duration a caller can ask
 * whether enough new audio exists, plan the cut, and after transcription append the text and
 * commit the chunk. Planning does not move the offset, so a chunk that is not committed is covered
 * again by the next plan. The functions take no lock themselves, and apart from the stop flag the
 * fields are plain data.
 */
#include "integrations/voice_memos/live_watcher.h"

#include <fmt/format.h>

#include <cstdlib>
#include <system_error>

#include "base/error.h"
#include "base/log.h"
#include "text/trim.h"
#include "utils/files/paths.h"

namespace tavrin::integrations::voice_memos {
namespace {

constexpr std::string_view kLog = "tavrin::integrations::voice_memos";

std::string recordings_dir_text(std::string_view home) {
  return std::string(home) + "/" + std::string(utils::kVoiceMemosRecordingsDir);
}

}  // namespace

std::filesystem::path voice_memos_capture_dir(std::string_view home) {
  return recordings_dir_text(home) + "/Capture";
}

LiveWatcher live_watcher_new(std::string_view home) {
  LiveWatcher watcher;
  watcher.capture_dir = voice_memos_capture_dir(home);
  return watcher;
}

void reset_live_watcher(LiveWatcher& watcher) {
  watcher.last_offset = 0.0;
  watcher.transcript.clear();
  watcher.current_recording.reset();
  // The flag is changed in place, not replaced, so holders of the same shared pointer see the
  // reset.
  watcher.stop_requested->store(false);
}

void set_ffmpeg_path(LiveWatcher& watcher, std::filesystem::path path) {
  watcher.ffmpeg_path = std::move(path);
}

void request_stop(LiveWatcher& watcher) {
  watcher.stop_requested->store(true);
}

bool is_stop_requested(const LiveWatcher& watcher) {
  return watcher.stop_requested->load();
}

void append_transcript(LiveWatcher& watcher, std::string_view text) {
  if (text.empty()) return;
  if (!watcher.transcript.empty()) watcher.transcript += ' ';
  watcher.transcript += text::trim_ascii(text);
}

bool has_new_chunk_available(const LiveWatcher& watcher, double duration) {
  const double available = duration - watcher.last_offset;
  TV_DEBUG(
      kLog,
      "has_new_chunk_available: duration={:.1f}s, last_offset={:.1f}s, available={:.1f}s, needed={:.1f}s",
      duration, watcher.last_offset, available, watcher.chunk_secs);
  return available >= watcher.chunk_secs;
}

Result<ChunkSpan> plan_chunk(const LiveWatcher& watcher, double duration) {
  const double available = duration - watcher.last_offset;
  // This refuses exactly when has_new_chunk_available says no for the same duration; exactly
  // chunk_secs of new audio is enough.
  if (watcher.chunk_secs > available)
    return fail(ErrorKind::unavailable, fmt::format("Not enough audio: {:.1f}s available, need {:.1f}s",
                                                    available, watcher.chunk_secs));
  // With an offset of 10, an overlap of 1 and a duration of 16, the cut starts at 9 and is 7
  // seconds long. At offset 0 the start would be -1 and is raised to 0, so the first chunk has no
  // overlap.
  double start = watcher.last_offset - watcher.overlap_secs;
  if (start < 0) start = 0;
  return ChunkSpan{start, duration - start, duration};
}

void commit_chunk(LiveWatcher& watcher, const LiveChunk& chunk) {
  // A chunk ending at 12 leaves an offset of 16 unchanged, so audio already counted is not planned
  // as new again.
  if (chunk.end_secs > watcher.last_offset) watcher.last_offset = chunk.end_secs;
}

std::optional<double> estimate_duration_from_size(const std::filesystem::path& recording) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(recording, ec);
  if (ec || size < 1000) return std::nullopt;
  // A file of 25000 bytes is taken as 2.5 seconds; the content is not read.
  const double secs = static_cast<double>(size) / 10000.0;
  TV_DEBUG(kLog, "Size-based duration estimate: {} bytes -> {:.1f}s", size, secs);
  return secs;
}

std::filesystem::path voice_memos_recordings_dir(const LiveWatcher& watcher) {
  // The root folder is its own parent and a bare name has none; both cases, like an empty
  // capture_dir, fall through to the HOME path.
  if (watcher.capture_dir.has_parent_path() && watcher.capture_dir.parent_path() != watcher.capture_dir)
    return watcher.capture_dir.parent_path();
  const char* home = std::getenv("HOME");
  return recordings_dir_text(home ? home : "");
}

}  // namespace tavrin::integrations::voice_memos
