// How ffmpeg is told to read one file and nothing else. Left to itself, ffmpeg picks a format by
// the file's content, and several formats name other files to read (HLS and other playlists,
// ffconcat lists, image sequences), while a "concat:" or "subfile," name is a protocol of its own.
// A file someone else could write is therefore given to ffmpeg with the demuxer chosen here from
// its first bytes, out of formats that hold their media in the one file, and with only the "file"
// protocol allowed: ffmpeg then opens that file and can neither be led to another nor follow a
// list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::platform {

// How many of a file's first bytes single_file_demuxer looks at (fewer do for a short file).
inline constexpr std::size_t kDemuxerHeadBytes = 512;

// The ffmpeg demuxer for a file that starts with `head`: "mov" (MP4, M4A, MOV, 3GP, HEIF),
// "matroska" (MKV, WebM), "wav", "avi", "mp3", "aac", "ogg", "flac", "caf", "aiff", "amr",
// "mpegts", "asf" or "flv". None for anything else, text (playlists, lists) included.
std::optional<std::string_view> single_file_demuxer(std::string_view head);

// ffmpeg's input arguments for the file at `path` (a name ffmpeg can open, such as this
// process's /proc/<pid>/fd/<n>) read as `demuxer`, the "file" protocol alone allowed:
// "-protocol_whitelist file -f <demuxer> -i file:<path>".
std::vector<std::string> ffmpeg_single_file_input(std::string_view demuxer, std::string_view path);

}  // namespace tavrin::platform
