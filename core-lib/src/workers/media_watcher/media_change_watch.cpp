#include "workers/media_watcher/media_change_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/log.h"

namespace tavrin::workers {

namespace {
constexpr std::string_view kLog = "tavrin::workers::media_watcher";
// A file whose writer has finished, anything moved in, a folder made: never a file still being
// written, whose capture date could not be read yet.
constexpr std::uint32_t kMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_ONLYDIR;
}  // namespace

MediaChangeWatch::MediaChangeWatch(std::function<void()> wake) : wake_(std::move(wake)) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    TV_WARN(kLog, "Media watcher: cannot watch folders for changes ({}); scanning every 60 seconds",
            std::strerror(errno));
    return;
  }
  thread_ = std::thread([this] { run(); });
}

MediaChangeWatch::~MediaChangeWatch() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

void MediaChangeWatch::give_up(const char* why) {
  if (!given_up_.exchange(true))
    TV_WARN(kLog, "Media watcher: {}; new files are found by the 60-second scan", why);
}

void MediaChangeWatch::watch(const std::filesystem::path& dir) {
  if (!active()) return;
  std::lock_guard lock(mu_);
  if (watched_.contains(dir)) return;
  const int wd = inotify_add_watch(fd_, dir.c_str(), kMask);
  if (wd < 0) {
    if (errno == ENOSPC) give_up("the system's table of folder watches is full");
    return;  // a folder that went away or cannot be read is left to the scan
  }
  watched_.insert(dir);
  by_descriptor_[wd] = dir;
}

void MediaChangeWatch::run() {
  alignas(inotify_event) char buf[16384];
  while (!stop_.load() && !given_up_.load()) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) continue;
    bool changed = false;
    for (char* at = buf; at < buf + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(at);
      at += sizeof(inotify_event) + ev->len;
      if ((ev->mask & IN_Q_OVERFLOW) != 0) {
        give_up("too many folder changes at once");
        changed = true;  // one last scan catches what was lost
      } else if ((ev->mask & IN_IGNORED) != 0) {
        std::lock_guard lock(mu_);  // the folder went; a scan that finds it again watches it again
        if (auto it = by_descriptor_.find(ev->wd); it != by_descriptor_.end()) {
          watched_.erase(it->second);
          by_descriptor_.erase(it);
        }
      } else if ((ev->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0 ||
                 ((ev->mask & IN_CREATE) != 0 && (ev->mask & IN_ISDIR) != 0)) {
        changed = true;
      }
    }
    if (changed && wake_) wake_();
  }
}

}  // namespace tavrin::workers
