// Small decisions the media watcher makes about each folder entry: its media kind, whether it is
// a library bundle not to be entered, a Live Photo's motion part, or a cloud placeholder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tavrin::services {

// "audio", "image" or "video" for an extension (without its dot, any case); none for an
// extension outside the table (tif, heif, m4v, flac, the empty text, ...).
std::optional<std::string_view> media_kind_for_extension(std::string_view extension);

// True when the name ends, ignoring ASCII case, in a media-library bundle suffix such as
// ".photoslibrary". Tests the whole text, not each path component.
bool is_media_library_bundle_path(std::string_view name);

// True when `path` is a ".mov" file (any case) whose still photo (same stem, HEIC/JPG/JPEG in
// upper or lower case) lies beside it as a regular file, links followed.
bool is_live_photo_video(const std::filesystem::path& path);

// True when reading the file would first download its data from a cloud store. Linux file
// systems keep no such placeholder state, so this is false for every path.
bool is_cloud_placeholder(const std::filesystem::path& path);

}  // namespace tavrin::services
