// The order of the photos the vision-model scan is about to caption: assets under a folder
// named exactly "media" first, then the newest capture time first (compared as text).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::workers {

struct CaptionQueueEntry {
  std::string path;          // the asset file's path as text
  std::string capture_time;  // see caption_capture_time
};

// `captured_at`, else `md_created_at`, else "1970-01-01T00:00:00Z".
std::string caption_capture_time(const std::optional<std::string>& captured_at,
                                 const std::optional<std::string>& md_created_at);

// A strict "comes before" test for a stable sort.
bool compare_caption_queue(const CaptionQueueEntry& a, const CaptionQueueEntry& b);

}  // namespace tavrin::workers
