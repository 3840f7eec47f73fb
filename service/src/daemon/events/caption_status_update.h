// The payload of "asset-status-updated" on the image-captioning paths.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "codec/describe.h"

namespace tavrin::daemon {

struct CaptionStatusUpdate {
  std::string file_path;
  std::string status;
  std::optional<std::string> audio_status;
  std::optional<std::string> visual_status;
  std::string media_type;
};

template <class V>
void describe(V& v, CaptionStatusUpdate& r) {
  v.record("CaptionStatusUpdate");
  v(codec::field("file_path", r.file_path));
  v(codec::field("status", r.status));
  v(codec::field("audio_status", r.audio_status));
  v(codec::field("visual_status", r.visual_status));
  v(codec::field("media_type", r.media_type));
}

// An object with exactly the five keys; absent statuses are null, never left out.
nlohmann::json serialize_caption_status_update(const CaptionStatusUpdate& update);

}  // namespace tavrin::daemon
