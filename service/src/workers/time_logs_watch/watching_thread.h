// The operating-system thread behind each time-log watcher: a file watch of one folder whose
// reports queue up in the thread's inbox (100 paths; the watch waits while it is full), and a
// relay that reads the inbox and sends on to the worker's channel.
//
// The thread is stopped and joined with its owner, so a worker that ends, or is dropped with
// its runtime, leaves no thread or inotify instance behind. When the thread ends by itself (the
// watch could not start) it closes the worker's channel, so the worker learns of it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "platform/fs_watch.h"
#include "utils/async/path_channel.h"

namespace tavrin::workers {

class WatchingThread {
 public:
  // Runs `body(inbox)` on a new thread; `body` returns once the inbox is closed (or at once when
  // it could not watch).
  WatchingThread(std::shared_ptr<utils::PathChannel> out,
                 std::function<void(utils::PathChannel& inbox)> body);
  // Closes the inbox and `out`, which releases a waiting watch and relay, and joins the thread.
  ~WatchingThread();
  WatchingThread(const WatchingThread&) = delete;
  WatchingThread& operator=(const WatchingThread&) = delete;

 private:
  std::shared_ptr<utils::PathChannel> inbox_;
  std::shared_ptr<utils::PathChannel> out_;
  std::thread thread_;
};

// A recursive file watch of `folder` whose reports go into `inbox`. When it cannot start, logs
// "{error_prefix}: {error}" at error under `log_target` and gives null.
std::unique_ptr<platform::FsWatch> watch_folder_into(const std::filesystem::path& folder,
                                                     utils::PathChannel& inbox, std::string_view log_target,
                                                     std::string_view error_prefix);

}  // namespace tavrin::workers
