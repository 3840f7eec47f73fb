// The pending asset note of one media file the media watcher found: when it was captured,
// where its note goes (<registry>/<identity>/media/YYYY/MM/DD/<stem>.md, by the UTC day of the
// capture), and what the note says at first. An existing note is never changed or replaced.
// Blocking: it reads EXIF data, asks ffmpeg and writes the note.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "models/asset_frontmatter.h"

namespace tavrin::services {

struct PendingMediaNote {
  std::filesystem::path note_path;
  bool created = false;  // false: a note for this file was there already
};

// The note's frontmatter and body for `kind` ("image", "video" or "audio").
models::AssetFrontmatter pending_media_frontmatter(std::string_view source_text, std::string_view kind,
                                                   std::string captured_at, std::string md_created_at,
                                                   const std::optional<std::string>& identity_id);
std::string_view pending_media_body(std::string_view kind);

// Creates the note. When the dated note path holds the note of another media file (two files
// with one stem on one UTC day), the note goes to "<stem>-<8 hex digits of the XXH3 of the path
// text>.md" instead. The note is linked into place, so a note that appears meanwhile is kept.
// Errors: "Invalid media filename", "Could not determine timestamp for media file: {}", the
// renderer's or the write's error.
Result<PendingMediaNote> create_pending_media_asset(const std::filesystem::path& registry_dir,
                                                    std::string_view identity_folder,
                                                    const std::filesystem::path& file, std::string_view kind,
                                                    const std::optional<std::string>& identity_id);

}  // namespace tavrin::services
