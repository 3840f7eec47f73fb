// Whether a file is a recording: by its first bytes (the MP4 family's "ftyp" box), else by its
// extension.
#pragma once

#include <filesystem>
#include <string_view>

namespace tavrin::integrations::transcription {

// False for a missing or unreadable path, a folder, a symbolic link or an empty file; true when
// bytes 4 to 7 are "ftyp"; otherwise the extension decides (is_audio_extension).
bool is_audio_file(const std::filesystem::path& path);

// One of webm, m4a, qta, wav, mp3, ogg, after leading dots are skipped and ASCII letters are
// lowered.
bool is_audio_extension(std::string_view extension);

}  // namespace tavrin::integrations::transcription
