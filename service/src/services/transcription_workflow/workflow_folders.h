// The folders the transcription routes may touch: notes only inside the Registry folder, audio
// only inside the Media folder or a configured media folder. A request names files by path, so
// every rewrite or deletion is checked against these first.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "models/app_config.h"

namespace tavrin::services {

struct WorkflowFolders {
  std::filesystem::path registry;            // app_config_registry_dir
  std::vector<std::filesystem::path> media;  // <tavrin_path>/Media, then the configured media folders
};

WorkflowFolders workflow_folders_of(const models::AppConfig& config);
// From the loaded configuration; "Failed to load config" when it does not load.
Result<WorkflowFolders> load_workflow_folders();

// Passes when `path` resolves to a ".md" file inside the Registry folder (links resolved on
// both sides); else fails with "Not a note in the Registry folder: <path as given>". A card of an
// identity's questions folder is none ("A question card is no voice note: <path>").
Result<void> check_note_in_registry(const std::filesystem::path& path, const WorkflowFolders& folders);

// True when the file is audio or video (by extension, or an MP4-family "ftyp" header), resolves
// to a place inside one of the media folders and lies in no closed folder (round_paths.h's
// path_beneath_roots).
bool deletable_media_file(const std::filesystem::path& path, const WorkflowFolders& folders);

// Removes the file at `path` when, reached through no link below one of the media folders (as
// configured or as it resolves) and in no closed folder, it is audio or video; true when it went,
// false when nothing stands there. A path that passes through a link, lies in no media folder or names
// anything else is refused and the file stays: a folder swapped for a link after the caller's check carries
// the removal nowhere (utils/files/remove_beneath.h).
Result<bool> remove_media_file(const std::filesystem::path& path, const WorkflowFolders& folders);

// Removes the ".md" file at `path` through no link below the Registry folder (as configured or
// as it resolves), as remove_media_file removes a recording.
Result<bool> remove_registry_note(const std::filesystem::path& path, const WorkflowFolders& folders);

// Audio or video by extension (m4a, wav, mp3, mp4, mov, ...), or bytes 4 to 7 "ftyp".
bool is_audio_or_video_file(const std::filesystem::path& path);
// The same of the file the caller opened as `fd` under the name `path` (its header read from `fd`).
bool is_audio_or_video_file(const std::filesystem::path& path, int fd);

// The text after the last dot of the file name; empty when the name has no dot or its only dot
// leads it.
std::string file_extension_text(const std::filesystem::path& path);

}  // namespace tavrin::services
