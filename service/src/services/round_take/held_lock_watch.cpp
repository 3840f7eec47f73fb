#include "services/round_take/held_lock_watch.h"

#include <sys/stat.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "base/log.h"
#include "platform/fs_watch.h"
#include "platform/thread_group.h"
#include "services/round_take/ended_rounds.h"

namespace tavrin::services::round_take {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "tavrin::services::round_take::held_lock";
// How often the locks are looked at when no change of their folders is told (a watch the
// system would not give, a lock on a file system that tells nothing).
constexpr std::chrono::milliseconds kLookAgain{1000};

struct WatchedLocks {
  std::mutex mu;
  std::condition_variable added;
  std::set<std::pair<fs::path, fs::path>> locks;  // (vault root, lock)
  std::set<fs::path> went;                        // vault roots whose lock went
  bool running = false;
};

// Never destroyed, as the thread below: a condition variable destroyed at the process's exit
// while the thread still waits on it would hold the exit for ever.
WatchedLocks& watched_locks() {
  static auto* w = new WatchedLocks;
  return *w;
}

// Never destroyed: the process ends with the thread waiting.
platform::ThreadGroup& watch_thread() {
  static auto* group = new platform::ThreadGroup;
  return *group;
}

// One vault, however its root is spelled.
fs::path lock_vault_key(const fs::path& root) {
  std::error_code ec;
  auto real = fs::weakly_canonical(root, ec);
  return ec ? root.lexically_normal() : real;
}

bool lock_there(const fs::path& lock) {
  struct stat st {};
  return ::lstat(lock.c_str(), &st) == 0;
}

void watch_locks(std::stop_token stop) {
  auto watches = platform::FolderWatches::open();
  while (!stop.stop_requested()) {
    std::vector<std::pair<fs::path, fs::path>> locks;
    {
      std::unique_lock lock(watched_locks().mu);
      watched_locks().added.wait_for(lock, kLookAgain,
                                     [&] { return !watched_locks().locks.empty() || stop.stop_requested(); });
      locks.assign(watched_locks().locks.begin(), watched_locks().locks.end());
    }
    // The folders are watched first and the locks looked at after, so a removal in between is
    // seen either way.
    if (watches)
      for (const auto& [root, file] : locks)
        (void)(*watches)->add(file.parent_path(),
                              platform::FolderWatches::deleted | platform::FolderWatches::moved_out);
    std::vector<fs::path> woken;
    {
      std::lock_guard lock(watched_locks().mu);
      for (auto it = watched_locks().locks.begin(); it != watched_locks().locks.end();) {
        if (lock_there(it->second)) {
          ++it;
          continue;
        }
        TV_INFO(kLog, "vault-sync: {} is gone; the rounds' takes go on", it->second.string());
        watched_locks().went.insert(it->first);
        woken.push_back(it->first);
        it = watched_locks().locks.erase(it);
      }
    }
    for (const fs::path& root : woken) wake_ended_rounds(root);
    if (locks.empty()) continue;
    if (watches)
      (void)(*watches)->wait(kLookAgain);
    else
      platform::sleep_unless_stopped(stop, kLookAgain);
  }
}

}  // namespace

void watch_held_lock(const fs::path& root, const fs::path& lock) {
  {
    std::lock_guard guard(watched_locks().mu);
    watched_locks().locks.emplace(lock_vault_key(root), lock);
    if (!watched_locks().running) watched_locks().running = watch_thread().start(watch_locks);
  }
  watched_locks().added.notify_all();
}

bool held_lock_went(const fs::path& root) {
  std::lock_guard guard(watched_locks().mu);
  return watched_locks().went.erase(lock_vault_key(root)) > 0;
}

bool watching_held_lock(const fs::path& root) {
  const fs::path key = lock_vault_key(root);
  std::lock_guard guard(watched_locks().mu);
  for (const auto& [at, lock] : watched_locks().locks)
    if (at == key) return true;
  return false;
}

}  // namespace tavrin::services::round_take
