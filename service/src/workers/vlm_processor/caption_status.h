// The caption worker's status record: what a caption job reports when it ends and what the
// "asset-status-updated" event of a starting caption carries. Not the transcription progress
// record, although both are written under the record name "AssetStatusUpdate".
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

#include "models/asset_frontmatter.h"

namespace tavrin::workers {

struct CaptionStatusUpdate {
  std::string file_path;
  std::optional<std::string> status;  // lower-cased variant names: "notapplicable", not "not_applicable"
  std::optional<std::string> audio_status;
  std::optional<std::string> visual_status;
  std::string media_type;  // "photo" when the note names none
  friend bool operator==(const CaptionStatusUpdate&, const CaptionStatusUpdate&) = default;
};

// "pending", "processing", "done", "failed", "notapplicable", "cancelled".
std::string status_variant_text(models::AssetStatus s);
std::string status_variant_text(models::VisualStatus s);
std::string status_variant_text(models::AudioStatus s);

// The note's `media_type`, else "photo".
std::string caption_media_kind(const models::AssetFrontmatter& fm);

// The record of a note's current states.
CaptionStatusUpdate caption_status_of(const std::string& file_path, const models::AssetFrontmatter& fm);

// {"file_path", "status", "audio_status", "visual_status", "media_type"} in that order, absent
// values as null.
nlohmann::ordered_json caption_status_json(const CaptionStatusUpdate& update);

}  // namespace tavrin::workers
