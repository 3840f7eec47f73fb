// The payload of the "media-detected" event the media watcher publishes for each new file.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

#include "codec/describe.h"

namespace tavrin::services {

struct MediaDetectedEvent {
  std::string filename;    // name of the detected file
  std::string media_kind;  // "audio", "image" or "video"
  std::string asset_path;  // path of the asset, as text
};

template <class V>
void describe(V& v, MediaDetectedEvent& r) {
  v.record("MediaDetectedEvent");
  v(codec::field("filename", r.filename));
  v(codec::field("media_kind", r.media_kind));
  v(codec::field("asset_path", r.asset_path));
}

// The event as a JSON value; its members come out sorted by key (asset_path, filename,
// media_kind), as every event payload built as a value does. Never fails.
nlohmann::json serialize_media_detected_event(const MediaDetectedEvent& event);

}  // namespace tavrin::services
