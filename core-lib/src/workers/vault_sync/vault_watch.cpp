/*
 * Turns file changes under the vault into wake-ups for the sync worker through Linux inotify. The
 * watch function sets up its watches first, then loops on poll and read until the stop flag is
 * set, mapping an event's watch descriptor back to its folder. Changes under .git are filtered
 * out, and the rest go to the WakeChannel, which counts pending wake-ups up to a limit and hands
 * over the count in drain().
 */
#include "workers/vault_sync/vault_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "base/log.h"

namespace tavrin::workers::vault_sync {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "tavrin::workers::vault_sync";
constexpr uint32_t kChangeMask = IN_CREATE | IN_MODIFY | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                 IN_DELETE_SELF | IN_MOVE_SELF;

struct Watches {
  int fd = -1;
  std::map<int, std::pair<fs::path, bool>> dirs;  // watch descriptor → (folder, recursive)

  bool add(const fs::path& dir, bool recursive, std::string& error) {
    int wd = inotify_add_watch(fd, dir.c_str(), kChangeMask | IN_ONLYDIR);
    if (wd < 0) {
      error = std::strerror(errno);
      return false;
    }
    dirs[wd] = {dir, recursive};
    return true;
  }

  // inotify watches one folder at a time: every subfolder gets its own watch.
  bool add_tree(const fs::path& dir, std::string& error) {
    // The folder is watched before it is listed, so a subfolder created during the walk raises an
    // event instead of being missed.
    if (!add(dir, true, error)) return false;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      std::string ignored;
      if (it->is_directory(ec) && !path_has_git_component(it->path().string()))
        add(it->path(), true, ignored);
    }
    return true;
  }
};

}  // namespace

bool WakeChannel::offer() {
  {
    std::lock_guard lock(mu_);
    if (pending_ >= kCapacity) return false;
    ++pending_;
  }
  // Called outside the lock, so the callback may call drain() itself. A full channel skips it, as
  // wake-ups are already pending.
  if (on_offer_) on_offer_();
  return true;
}

std::size_t WakeChannel::drain() {
  std::lock_guard lock(mu_);
  return std::exchange(pending_, 0);
}

bool path_has_git_component(std::string_view path) {
  std::size_t start = 0;
  // With <= an empty path, or one ending in a slash, gets a last, empty component. "a/.git/b"
  // yields "a", then ".git" and returns true; ".gitignore" is compared whole and does not match.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == ".git") return true;
    start = end + 1;
  }
  return false;
}

void watch_vault_for_sync(const std::vector<fs::path>& folders, const fs::path& root, WakeChannel& wake,
                          const std::atomic<bool>& stop) {
  Watches w;
  w.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (w.fd < 0) {
    TV_ERROR(kLog, "vault-sync: cannot create a file watcher: {} — commits will only follow the slow tick",
             std::strerror(errno));
    return;
  }
  for (const auto& folder : folders) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    if (std::string error; !w.add_tree(folder, error))
      TV_WARN(kLog, "vault-sync: cannot watch {}: {}", folder.string(), error);
  }
  if (std::string error; !w.add(root, false, error))
    TV_WARN(kLog, "vault-sync: cannot watch the vault root {}: {}", root.string(), error);

  alignas(inotify_event) char buf[16384];
  while (!stop.load()) {
    pollfd p{w.fd, POLLIN, 0};
    // The 200 ms limit bounds how long a set stop flag goes unnoticed while no files change.
    if (poll(&p, 1, 200) <= 0) continue;
    ssize_t n = read(w.fd, buf, sizeof buf);
    if (n <= 0) continue;
    bool overflow = false;
    for (char* at = buf; at < buf + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(at);
      // Records vary in length: the name is padded with NULs and len counts the padding.
      at += sizeof(inotify_event) + ev->len;
      // An overflow event carries watch descriptor -1, so it has to be caught before the lookup,
      // which would discard it.
      if ((ev->mask & IN_Q_OVERFLOW) != 0) {
        overflow = true;  // events were lost; a wake-up makes the worker look at the status
        continue;
      }
      auto dir = w.dirs.find(ev->wd);
      if (dir == w.dirs.end() || (ev->mask & kChangeMask) == 0) continue;
      fs::path path = ev->len > 0 ? dir->second.first / ev->name : dir->second.first;
      if (path_has_git_component(path.string())) continue;
      std::string ignored;
      if ((ev->mask & IN_CREATE) != 0 && (ev->mask & IN_ISDIR) != 0 && dir->second.second)
        w.add_tree(path, ignored);
      wake.offer();
    }
    if (overflow) wake.offer();
  }
  close(w.fd);
}

}  // namespace tavrin::workers::vault_sync
