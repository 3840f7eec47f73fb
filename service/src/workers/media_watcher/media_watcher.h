// The media watcher: brings the photos, videos and sound files of the Media drop folder and of
// the person's media folders into the vault. Every file not handled yet gets a pending asset note
// (unless the index or the vault has one), an index row, a speech wake-up for audio and video,
// and a "media-detected" event. It scans at start, then every 60 seconds, and at once when a
// watched folder changes. It only reads the media files.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <memory>

#include "base/error.h"
#include "workers/manager.h"

namespace tavrin::workers {

struct MediaWatcherInputs {
  std::filesystem::path registry_dir;
  WorkerEventFn emit;
  RegistryIndexSlotHandle registry_index;
  std::shared_ptr<utils::AsyncNotify> speech_work;
  std::chrono::steady_clock::duration period = std::chrono::seconds(60);
};

// Ends by itself only when the configuration cannot be loaded at start (that error) or no
// identity is active at start (success, after a warning); otherwise runs until its task goes.
boost::asio::awaitable<Result<>> run_media_watcher(MediaWatcherInputs inputs);

// The worker manager's start of "media_watcher".
WorkerHandle start_media_watcher(boost::asio::io_context& io, const WorkerContext& context);

}  // namespace tavrin::workers
