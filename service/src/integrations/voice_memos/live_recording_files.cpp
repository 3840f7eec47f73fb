/*
 * Turns a Voice Memos recording that is still being written into WAV pieces for transcription, and
 * looks up recently finished recordings. A live pass finds the recording, copies it, measures the
 * copy with ffmpeg and cuts the new part out of that same copy, so the length measured and the
 * audio cut agree even while the original grows. The watcher supplies the folder, the ffmpeg path
 * and the offset; the finder updates its current recording, and the cut leaves the offset for the
 * caller to commit. Outcomes are reported through optionals and Results, and a failed cut tries to
 * remove its own output file.
 */
#include "integrations/voice_memos/live_recording_files.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <system_error>
#include <vector>

#include "base/log.h"
#include "integrations/transcription/audio_file.h"
#include "platform/child_process.h"
#include "text/utf8.h"
#include "utils/ffmpeg.h"
#include "utils/files/exclusive_file.h"

namespace tavrin::integrations::voice_memos {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kLog = "tavrin::integrations::voice_memos";

// `chars` counts bytes. A cut through a multi-byte character leaves a broken sequence at the end,
// which the lossy conversion turns into valid text for the log.
std::string head(const std::string& text, std::size_t chars) {
  return text::utf8_lossy(text.substr(0, chars));
}

}  // namespace

std::optional<fs::path> find_active_voice_memo_recording(LiveWatcher& watcher) {
  const fs::path& dir = watcher.capture_dir;
  std::error_code ec;
  const auto meta = fs::status(dir, ec);
  if (ec || !fs::exists(meta)) {
    TV_DEBUG(kLog, "Voice Memos Capture directory does not exist: {}", dir.string());
    return std::nullopt;
  }
  fs::directory_iterator entries(dir, ec);
  // A folder that exists but cannot be opened clears current_recording, unlike the return above,
  // which leaves it alone.
  if (ec) {
    TV_ERROR(kLog, "Failed to read Capture directory: {}", ec.message());
    TV_DEBUG(kLog, "No active recording found in Capture directory");
    watcher.current_recording.reset();
    return std::nullopt;
  }
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) break;
    std::error_code kind_ec;
    // An entry whose type cannot be read counts as no directory and is skipped, since the error
    // code keeps the call from throwing.
    const bool is_dir = entries->is_directory(kind_ec);
    TV_DEBUG(kLog, "Capture entry: {} (is_dir={})", entries->path().filename().string(), is_dir);
    if (!is_dir) continue;
    std::error_code list_ec;
    // The folder is listed in full before a file is examined. If the listing breaks off halfway,
    // the names gathered so far are dropped and the search moves on to the next folder.
    std::vector<fs::path> files;
    for (fs::directory_iterator f(entries->path(), list_ec); !list_ec && f != fs::directory_iterator();
         f.increment(list_ec))
      files.push_back(f->path());
    if (list_ec) {
      TV_WARN(kLog, "Failed to read UUID folder {}: {}", entries->path().string(), list_ec.message());
      continue;
    }
    TV_DEBUG(kLog, "  UUID folder has {} files", files.size());
    for (const auto& file : files) {
      TV_DEBUG(kLog, "    File: {} (ext={})", file.filename().string(), file.extension().string());
      if (!transcription::is_audio_file(file)) continue;
      TV_INFO(kLog, "Found active recording: {}", file.string());
      watcher.current_recording = file;
      return file;
    }
  }
  TV_DEBUG(kLog, "No active recording found in Capture directory");
  watcher.current_recording.reset();
  return std::nullopt;
}

Result<fs::path> snapshot_active_recording(const fs::path& work_dir, const fs::path& recording) {
  std::error_code ec;
  // The size serves the log line alone: a failure is logged as 0 bytes and the copy is still
  // tried, so that its own error reaches the caller.
  const auto size = fs::file_size(recording, ec);
  TV_INFO(kLog, "Copying active recording to snapshot: {} -> {} ({} bytes)", recording.string(),
          work_dir.string(), ec ? 0 : size);
  // Without its private folder the copy would land in the working directory: refuse instead.
  if (work_dir.empty()) return fail("Failed to copy recording: no working folder");
  // The copy itself creates the target, so the name is claimed and filled in one step and a second
  // snapshot gets a file of its own.
  auto made = utils::create_with_free_name(work_dir, "vm_snapshot", ".m4a", [&](const fs::path& target) {
    return utils::copy_to_new_file(recording, target);
  });
  if (!made) {
    const std::string cause = made.error().to_string();
    TV_ERROR(kLog, "Failed to copy recording to snapshot: {}", cause);
    return fail(fmt::format("Failed to copy recording: {}", cause));
  }
  return *made;
}

std::optional<double> duration_line_seconds(std::string_view err) {
  // The first line that starts with "Duration:" decides; the reader stops at it.
  std::size_t at = 0;
  // `at` may equal the size, as after a final newline: substr then yields an empty line, find
  // reports no newline and the loop ends. Leading blanks are skipped because ffmpeg indents this
  // line; the cast to unsigned char is needed because isspace is undefined for negative values.
  while (at <= err.size()) {
    std::size_t nl = err.find('\n', at);
    std::string_view line = err.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
    // The result is returned even when it is none, so "Duration: N/A" ends the search and a later,
    // readable line is not used.
    if (line.size() > 8 && line.starts_with("Duration:")) return utils::duration_from_ffmpeg_output(line);
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  return std::nullopt;
}

Result<double> probe_snapshot_duration(const LiveWatcher& watcher, const fs::path& snapshot) {
  TV_DEBUG(kLog, "Getting duration from snapshot: {}", snapshot.string());
  auto in = utils::ffmpeg_input(snapshot);
  if (!in) return fail("Could not parse duration from ffmpeg output");
  platform::ChildSpec spec;
  // -nostdin keeps ffmpeg from reading the service's standard input.
  spec.argv = {live_watcher_ffmpeg_program(watcher), "-nostdin"};
  spec.argv.insert(spec.argv.end(), in->args.begin(), in->args.end());
  spec.out = platform::Stream::null_device;
  auto ran = platform::run_child(spec);
  // Just a failure to run is an error here. Without an output file ffmpeg prints the description
  // of its input and then exits with an error status, so the exit status says nothing about
  // whether a duration was found.
  if (!ran) {
    TV_ERROR(kLog, "Failed to run ffmpeg for duration: {}", ran.error().to_string());
    return fail(ran.error().flattened("Failed to run ffmpeg"));
  }
  TV_DEBUG(kLog, "ffmpeg stderr (first 500 chars): {}", head(ran->err, 500));
  auto secs = duration_line_seconds(ran->err);
  if (!secs) {
    TV_WARN(kLog, "Could not parse duration from ffmpeg output. Full stderr: {}", head(ran->err, 1000));
    return fail("Could not parse duration from ffmpeg output");
  }
  TV_INFO(kLog, "Snapshot duration: {:.2f}s", *secs);
  return *secs;
}

std::string ffmpeg_seconds_text(double value) {
  char buf[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same double, and
  // it ignores the locale, so the separator is a point. Examples: 5.0 gives "5" and 1e-7 gives
  // "0.0000001". A value too long for the 64 characters gives "0".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

Result<fs::path> extract_audio_segment(const LiveWatcher& watcher, const fs::path& work_dir,
                                       const fs::path& input, double start, double length) {
  if (work_dir.empty()) return fail("Failed to run ffmpeg: no working folder");
  // An empty file holds the name until ffmpeg writes over it.
  auto chunk = utils::create_with_free_name(
      work_dir, "vm_chunk", ".wav", [](const fs::path& target) { return utils::write_new_file(target, ""); });
  if (!chunk) return fail(chunk.error().flattened("Failed to run ffmpeg"));
  auto in = utils::ffmpeg_input(input);
  auto out = utils::ffmpeg_path_argument(*chunk);
  // Removes the placeholder or a half-written WAV on the failure paths below. The error code is
  // ignored so that a failed removal does not hide the first error.
  const auto drop = [&] {
    std::error_code ec;
    fs::remove(*chunk, ec);
  };
  if (!in || !out) {
    drop();
    return fail("ffmpeg extraction failed");
  }
  platform::ChildSpec spec;
  // -y is required because the placeholder already exists and ffmpeg would otherwise refuse to
  // overwrite it. ffmpeg applies options to the file named after them, so -ss and -t, placed
  // before the input's arguments, limit what is read, while the sample rate, channel count and
  // format further down shape the output.
  spec.argv = {
      live_watcher_ffmpeg_program(watcher), "-nostdin", "-y", "-ss", ffmpeg_seconds_text(start), "-t",
      ffmpeg_seconds_text(length)};
  spec.argv.insert(spec.argv.end(), in->args.begin(), in->args.end());
  for (const char* arg : {"-ar", "16000", "-ac", "1", "-f", "wav"}) spec.argv.emplace_back(arg);
  spec.argv.push_back(*out);
  spec.out = platform::Stream::null_device;
  spec.err = platform::Stream::null_device;
  auto ran = platform::run_child(spec);
  if (!ran) {
    drop();
    return fail(ran.error().flattened("Failed to run ffmpeg"));
  }
  // The exit status matters here, unlike in the duration probe, because an output file was asked
  // for.
  if (!ran->success()) {
    drop();
    return fail("ffmpeg extraction failed");
  }
  return *chunk;
}

Result<LiveChunk> extract_chunk(const LiveWatcher& watcher, const fs::path& work_dir,
                                const fs::path& snapshot, double duration) {
  auto span = plan_chunk(watcher, duration);
  if (!span) return fail(span.error());
  auto wav = extract_audio_segment(watcher, work_dir, snapshot, span->start, span->length);
  if (!wav) return std::unexpected(std::move(wav.error()));
  // start_secs is the old offset, not the start of the file. With an offset of 10, an overlap of 1
  // and a duration of 16, the WAV covers 9 to 16 while the chunk records 10 to 16.
  return LiveChunk{*wav, watcher.last_offset, span->end};
}

std::optional<RecentRecording> find_recent_voice_memo_recording(const LiveWatcher& watcher,
                                                                std::int64_t max_age_secs,
                                                                fs::file_time_type now) {
  const fs::path dir = voice_memos_recordings_dir(watcher);
  std::error_code ec;
  fs::directory_iterator entries(dir, ec);
  if (ec) return std::nullopt;
  std::optional<RecentRecording> best;
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) break;
    const fs::path& path = entries->path();
    if (!transcription::is_audio_file(path)) continue;
    std::error_code time_ec;
    const auto modified = fs::last_write_time(path, time_ec);
    // Files dated after `now` are skipped before the age is computed, so the age is not negative.
    if (time_ec || modified > now) continue;
    // The cast drops fractions: a file 120.9 seconds old counts as 120 and passes a limit of 120.
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - modified).count();
    if (age > max_age_secs) continue;
    // The strict comparison keeps the earlier listed file when two times are equal.
    if (!best || modified > best->modified)
      best = RecentRecording{text::utf8_lossy(path.filename().string()), path, modified};
  }
  return best;
}

std::string live_watcher_ffmpeg_program(const LiveWatcher& watcher) {
  if (watcher.ffmpeg_path) {
    std::error_code ec;
    const auto meta = fs::status(*watcher.ffmpeg_path, ec);
    // Existence is all that is tested, not whether the file can be executed. The check is made on
    // each call, so a binary that disappears later leads back to the plain name.
    if (!ec && fs::exists(meta)) return watcher.ffmpeg_path->string();
  }
  return "ffmpeg";
}

fs::path live_transcript_path(const fs::path& note) {
  fs::path out = note;
  // replace_extension adds the missing dot and replaces just the last extension, so "Recording
  // 12.md" becomes "Recording 12.live.txt".
  out.replace_extension("live.txt");
  return out;
}

}  // namespace tavrin::integrations::voice_memos
