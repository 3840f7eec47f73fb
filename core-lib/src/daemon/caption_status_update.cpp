/*
 * Turns a caption status update into a JSON object with a fixed set of keys. A missing audio or
 * visual status is written as null, so its key stays.
 */
#include "daemon/caption_status_update.h"

namespace tavrin::daemon {
namespace {
// An empty string still counts as a value and is not turned into null.
nlohmann::json text_or_null(const std::optional<std::string>& s) {
  return s ? nlohmann::json(*s) : nlohmann::json(nullptr);
}
}  // namespace

nlohmann::json serialize_caption_status_update(const CaptionStatusUpdate& update) {
  return nlohmann::json{{"file_path", update.file_path},
                        {"status", update.status},
                        {"audio_status", text_or_null(update.audio_status)},
                        {"visual_status", text_or_null(update.visual_status)},
                        {"media_type", update.media_type}};
}

}  // namespace tavrin::daemon
