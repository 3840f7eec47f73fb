// The ffmpeg program and the four ways the service uses it: the sound of a video as 16 kHz mono
// PCM, one still frame, a media file's creation time and its duration. Each call starts one
// ffmpeg process and waits for it: run them on the blocking pool.
//
// Outputs go to ffmpeg as absolute "file:" URLs, so that a name starting with "-" is not read as
// an option and one holding "name:" is not read as a protocol. An input is opened here and given
// to ffmpeg as that descriptor, read with the demuxer its first bytes choose from the single-file
// formats and the "file" protocol alone (platform/media_demuxer.h): whatever the file says,
// ffmpeg reads that one file. A file in no such format is not handed to ffmpeg at all.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "utils/files/beneath.h"

namespace tavrin::utils {

// The "ffmpeg" beside the running executable, else the first on PATH. Error: "Bundled ffmpeg not
// found beside the executable in {folder}" (logged too), or the executable-path errors.
Result<std::string> ffmpeg_binary_path();

// An input as ffmpeg is to read it: `path` opened here (this process's own /proc/<pid>/fd/<n>
// is taken as that descriptor; another path is opened beneath its guarded folder, else its own
// folder, through no link at all), and the arguments that have ffmpeg read it. `held` must stay
// open while ffmpeg runs. Errors: "Invalid video path" (not opened, not a regular file), "Not a
// media file ffmpeg may read: {path}".
struct FfmpegInput {
  OwnedFd held;
  std::vector<std::string> args;
};
Result<FfmpegInput> ffmpeg_input(const std::filesystem::path& path);

// Errors: "Invalid video path", "Invalid output path", "Failed to run ffmpeg at {}: {}",
// "ffmpeg audio extraction failed: {stderr}".
Result<> ffmpeg_extract_audio(const std::filesystem::path& input, const std::filesystem::path& output);
// Errors as above, ending in "ffmpeg frame extraction failed: {stderr}".
Result<> ffmpeg_extract_frame(const std::filesystem::path& input, const std::filesystem::path& output);

// The first usable creation_time of ffmpeg's description of `path` (RFC 3339 text), if any.
std::optional<std::string> ffmpeg_creation_time(const std::filesystem::path& path);
// The same of the file open as `fd` (this process's own descriptor, which ffmpeg is handed).
std::optional<std::string> ffmpeg_creation_time(int fd);
// The "Duration:" of ffmpeg's description of `path` in seconds, if it has one.
std::optional<double> ffmpeg_duration_seconds(const std::filesystem::path& path);

// The readers of ffmpeg's error output behind the two probes.
std::optional<std::string> creation_time_from_ffmpeg_output(std::string_view err);
std::optional<double> duration_from_ffmpeg_output(std::string_view err);

// The argument ffmpeg gets for a path: "file:" and the absolute path. None when the path is not
// valid UTF-8 text.
std::optional<std::string> ffmpeg_path_argument(const std::filesystem::path& path);

}  // namespace tavrin::utils
