// The image a caption job describes when the asset is a local file: the file's own bytes, the
// first frame of a video, or a HEIC/HEIF photo turned into JPEG. Frames and conversions go
// through ffmpeg into a private temporary folder that is removed before the call returns.
// Blocking: run it on the blocking pool.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "models/asset_frontmatter.h"

namespace tavrin::workers {

// The image bytes for a note without a photo-library identifier. The error's text is what the
// note's `caption_error` records: "Asset missing both photo_uuid and source_file", "Source file
// not found: {}", "Failed to extract video frame: {}", "Failed to read extracted frame: {}",
// "Failed to read source image: {}", "Failed to convert HEIC: {}", "Failed to read converted
// HEIC: {}".
Result<std::string> read_local_caption_image(const models::AssetFrontmatter& fm, std::string_view media_kind);

// Whether the file's extension, lower-cased, is "heic" or "heif".
bool is_heic_path(std::string_view path);

}  // namespace tavrin::workers
