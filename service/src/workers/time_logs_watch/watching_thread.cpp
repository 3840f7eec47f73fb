/*
 * Runs a caller's function on its own thread between two channels and closes the outgoing one as
 * soon as that function returns. The folder watch feeds the inbox through a plain reference, so
 * the inbox must outlive the watch.
 */
#include "workers/time_logs_watch/watching_thread.h"

#include "base/log.h"

namespace tavrin::workers {

WatchingThread::WatchingThread(std::shared_ptr<utils::PathChannel> out,
                               std::function<void(utils::PathChannel& inbox)> body)
    : inbox_(std::make_shared<utils::PathChannel>(100)), out_(std::move(out)) {
  thread_ = std::thread([inbox = inbox_, out = out_, body = std::move(body)] {
    body(*inbox);
    out->close();
  });
}

WatchingThread::~WatchingThread() {
  inbox_->close();
  out_->close();
  // Joining comes last: the body may be blocked on either channel, and waiting before both are
  // closed could hang here.
  thread_.join();
}

std::unique_ptr<platform::FsWatch> watch_folder_into(const std::filesystem::path& folder,
                                                     utils::PathChannel& inbox, std::string_view log_target,
                                                     std::string_view error_prefix) {
  auto watch =
      platform::FsWatch::start(folder, [&inbox](const std::filesystem::path& path) { inbox.send(path); });
  if (!watch) {
    TV_ERROR(log_target, "{}: {}", error_prefix, watch.error().to_string());
    return nullptr;
  }
  return std::move(*watch);
}

}  // namespace tavrin::workers
