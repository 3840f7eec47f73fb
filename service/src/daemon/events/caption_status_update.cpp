/*
 * Builds the caption status payload as JSON from the record's described fields.
 */
#include "daemon/events/caption_status_update.h"

#include "codec/json_write.h"

namespace tavrin::daemon {

nlohmann::json serialize_caption_status_update(const CaptionStatusUpdate& update) {
  return codec::to_json_value(update);
}

}  // namespace tavrin::daemon
