// Storing a recording that the desktop application uploads: its extension rule and the audio
// file in the Media folder, named by the upload's UTC second and never replacing another.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::services {

struct RoundWorld;

// Leading dots removed and ASCII letters lowered; "m4a" when nothing is left. An extension
// holding "/", "\" or ":" cannot name a file of the Media folder:
// "Invalid audio extension: {quoted}"; one that is not an audio recording's (m4a, mp3, mp4, ogg,
// wav, qta, webm): "Not an audio extension: {quoted}".
Result<std::string> recording_extension(std::string_view ext);

// Writes `body` as "<media>/memo-<stamp>.<ext>", or "memo-<stamp>-2.<ext>" and so on when two
// uploads meet in one second, creating the folder first; a round's upload in its world
// (round_paths.h), in its layer. Errors (paths in quoted debug form):
// "Failed to create Media folder {}", "Failed to save audio file {}".
Result<std::filesystem::path> store_recording(const std::filesystem::path& media, std::string_view stamp,
                                              std::string_view ext, std::string_view body,
                                              const RoundWorld* world = nullptr);

}  // namespace tavrin::services
