#include "workers/media_watcher/media_change_watch.h"

#include "base/log.h"
#include "platform/fs_watch.h"

namespace tavrin::workers {

namespace {
constexpr std::string_view kLog = "tavrin::workers::media_watcher";
using platform::FolderWatches;
// A file whose writer has finished, anything moved in, a folder made: never a file still being
// written, whose capture date could not be read yet.
constexpr std::uint32_t kChanges =
    FolderWatches::closed_written | FolderWatches::moved_in | FolderWatches::created;
// How often the thread looks whether the watch is going away.
constexpr std::chrono::milliseconds kStopCheck{200};
}  // namespace

MediaChangeWatch::MediaChangeWatch(std::function<void()> wake) : wake_(std::move(wake)) {
  auto opened = FolderWatches::open();
  if (!opened) {
    TV_WARN(kLog, "Media watcher: cannot watch folders for changes ({}); scanning every 60 seconds",
            opened.error().to_string());
    return;
  }
  watches_ = std::move(*opened);
  thread_ = std::thread([this] { run(); });
}

MediaChangeWatch::~MediaChangeWatch() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void MediaChangeWatch::give_up(const char* why) {
  if (!given_up_.exchange(true))
    TV_WARN(kLog, "Media watcher: {}; new files are found by the 60-second scan", why);
}

void MediaChangeWatch::watch(const std::filesystem::path& dir) {
  if (!active()) return;
  std::lock_guard lock(mu_);
  if (watched_.contains(dir)) return;
  if (auto added = watches_->add(dir, kChanges); !added) {
    if (added.error().is(ErrorKind::unavailable)) give_up("the system's table of folder watches is full");
    return;  // a folder that went away or cannot be read is left to the scan
  }
  watched_.insert(dir);
}

void MediaChangeWatch::run() {
  while (!stop_.load() && !given_up_.load()) {
    auto batch = watches_->wait(kStopCheck);
    bool changed = false;
    if (batch.overflowed) {
      give_up("too many folder changes at once");
      changed = true;  // one last scan catches what was lost
    }
    if (!batch.ended.empty()) {
      std::lock_guard lock(mu_);  // the folder went; a scan that finds it again watches it again
      for (const auto& gone : batch.ended) watched_.erase(gone);
    }
    for (const auto& ev : batch.events)
      if ((ev.changes & (FolderWatches::closed_written | FolderWatches::moved_in)) != 0 ||
          ((ev.changes & FolderWatches::created) != 0 && ev.is_folder))
        changed = true;
    if (changed && wake_) wake_();
  }
}

}  // namespace tavrin::workers
