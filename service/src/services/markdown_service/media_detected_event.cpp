/*
 * Copies the event's three strings into a JSON object; nlohmann::json sorts object keys, so the
 * assignment order does not show.
 */
#include "services/markdown_service/media_detected_event.h"

#include <nlohmann/json.hpp>

namespace tavrin::services {

nlohmann::json serialize_media_detected_event(const MediaDetectedEvent& event) {
  nlohmann::json out = nlohmann::json::object();
  out["filename"] = event.filename;
  out["media_kind"] = event.media_kind;
  out["asset_path"] = event.asset_path;
  return out;
}

}  // namespace tavrin::services
