// What the Voice Memos watch tells of a recording file: its name without the audio extension,
// its title and capture time from the Voice Memos database, and whether Voice Memos capture is
// switched on. The capture time tries its sources in a fixed order and logs which one won.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::services {

// The name without its last extension when that is m4a, mp3, mp4, ogg, wav, qta or webm (any
// ASCII case); otherwise the name unchanged.
std::string strip_audio_extension(std::string_view file_name);

// The recording's title in the Voice Memos database; none when it has no row or no title.
std::optional<std::string> lookup_voice_memo_title(std::string_view file_name);

// The places a capture time can come from; each answers RFC 3339 text or none. The media and
// birth times are read from the recording's one opened descriptor, never by its name.
struct CaptureTimeSources {
  std::function<std::optional<std::string>(std::string_view file_name)> database;
  std::function<std::optional<std::string>(int fd)> media;  // ffmpeg's creation_time
  std::function<std::optional<std::string>(int fd)> birth;  // the file's creation time
};
CaptureTimeSources default_capture_time_sources();

// The first of: the database's time, the media's creation_time, the "YYYYMMDD HHMMSS-" stamp of
// the file's stem, the file's birth time; with `media_only` only the media and birth times.
// The recording is opened once, beneath its guarded folder (else its own folder) through no
// link and as a regular file only; when it cannot be, the media and birth times are passed
// over. Returned as the source gives it. Error "Could not determine captured_at for voice memo:
// {} (every fallback failed)".
Result<std::string> voice_memo_captured_at(
    std::string_view file_name, const std::filesystem::path& recording, bool media_only,
    const CaptureTimeSources& sources = default_capture_time_sources());

// The `capture_voice_memos` switch of the effective features; false when the configuration
// cannot be read.
bool voice_memos_feature_enabled();

}  // namespace tavrin::services
