// What a photo file says about itself: where it was taken, the camera clock's UTC offset, who is
// tagged in it, its live-photo video and where it came from. Gathered when a photo's note is
// made, and copied into the note without overwriting what the note already says.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/asset_frontmatter.h"

namespace tavrin::services {

enum class GpsState { present, none, unread };

struct MediaOrigin {
  std::string origin;  // "whatsapp", "screenshot", "camera" or "unknown"
  std::optional<std::string> origin_app;
  bool received = false;
};

struct FilePhotoFacts {
  std::optional<std::int64_t> utc_offset;  // seconds
  GpsState gps = GpsState::unread;
  double latitude = 0.0;   // degrees, south negative
  double longitude = 0.0;  // degrees, west negative
  std::vector<std::string> people;
  std::optional<std::filesystem::path> live_video;
  MediaOrigin origin;
};

// The facts of the file; `bytes` when the caller holds them already, else the file is read
// (regular files only). Never fails: an unreadable file has GPS state unread.
FilePhotoFacts collect_file_photo_facts(const std::filesystem::path& path,
                                        std::optional<std::string_view> bytes = std::nullopt);

// Origin by name and path: WhatsApp's IMG-YYYYMMDD-WA names or a "whatsapp" folder, then
// screenshot names and folders, then "camera" when the EXIF names a maker, else "unknown".
MediaOrigin detect_media_origin(const std::filesystem::path& path, bool has_camera);

// "<stem>.MOV", else "<stem>.mov", beside the file when it is a regular file reached through
// no link (beneath the file's guarded folder, else its own folder).
std::optional<std::filesystem::path> live_video_companion(const std::filesystem::path& path);

// Fills only what the note does not say yet.
void merge_file_facts_into_frontmatter(models::AssetFrontmatter& fm, const FilePhotoFacts& facts);

}  // namespace tavrin::services
