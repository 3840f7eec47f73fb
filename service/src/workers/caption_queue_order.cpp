#include "workers/caption_queue_order.h"

#include "services/registry_index/rebuild/vault_notes.h"

namespace tavrin::workers {

std::string caption_capture_time(const std::optional<std::string>& captured_at,
                                 const std::optional<std::string>& md_created_at) {
  if (captured_at) return *captured_at;
  if (md_created_at) return *md_created_at;
  return "1970-01-01T00:00:00Z";
}

bool compare_caption_queue(const CaptionQueueEntry& a, const CaptionQueueEntry& b) {
  bool a_media = services::path_has_component(a.path, "media");
  bool b_media = services::path_has_component(b.path, "media");
  if (a_media != b_media) return a_media;
  return a.capture_time > b.capture_time;
}

}  // namespace tavrin::workers
