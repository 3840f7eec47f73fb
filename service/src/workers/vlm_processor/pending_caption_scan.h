// The slow way to find the photos and videos that wait for a caption: read every note under the
// active identity's photo and media folders. The caption scanner uses it only when the registry
// index cannot answer.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <vector>

namespace tavrin::workers {

// The notes whose `visual_status` is "pending" and that no live lock holds, those under a
// "media" folder first, then newest capture first (workers/caption_queue_order.h). Folder and
// note failures are logged and skipped; `caption_retry_after` is not looked at. Never fails.
boost::asio::awaitable<std::vector<std::filesystem::path>> scan_pending_visual_assets(
    std::filesystem::path registry_folder);

}  // namespace tavrin::workers
