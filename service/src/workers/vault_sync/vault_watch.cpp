/*
 * Turns file system events below the vault into wake-ups for the sync loop. The watcher thread
 * puts a watch on each folder, adds watches for new subfolders and offers a wake-up per event,
 * leaving out git's own files. Events carry no paths to the loop: `WakeChannel` counts them, and
 * the loop reads the repository status to learn what changed.
 */
#include "workers/vault_sync/vault_watch.h"

#include <map>
#include <string>
#include <utility>

#include "base/log.h"
#include "platform/fs_watch.h"

namespace tavrin::workers::vault_sync {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "tavrin::workers::vault_sync";
using platform::FolderWatches;
constexpr std::uint32_t kChanges = FolderWatches::created | FolderWatches::written | FolderWatches::deleted |
                                   FolderWatches::moved_out | FolderWatches::moved_in |
                                   FolderWatches::attributes | FolderWatches::self_deleted |
                                   FolderWatches::self_moved;
// How often the watcher looks whether it is to stop.
constexpr std::chrono::milliseconds kStopCheck{200};

struct Watches {
  std::unique_ptr<FolderWatches> watches;
  std::map<fs::path, bool> recursive;  // watched folder → whether new subfolders are watched too

  bool add(const fs::path& dir, bool below, std::string& error) {
    if (auto added = watches->add(dir, kChanges); !added) {
      error = added.error().to_string();
      return false;
    }
    recursive[dir] = below;
    return true;
  }

  // A watch covers one folder at a time: every subfolder gets its own watch.
  bool add_tree(const fs::path& dir, std::string& error) {
    // Only the top folder decides the result; a subfolder that cannot be watched is passed over,
    // and the rest of the tree is still covered.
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
    // A full channel still holds wake-ups that were not drained, and the loop only asks whether
    // there are any, so dropping this one loses nothing.
    if (pending_ >= kCapacity) return false;
    ++pending_;
  }
  // Called without the lock, because the callback takes a lock of its own.
  if (on_offer_) on_offer_();
  return true;
}

std::size_t WakeChannel::drain() {
  std::lock_guard lock(mu_);
  return std::exchange(pending_, 0);
}

// Compares whole components: "Notes/.git/HEAD" matches at its second one, while "Notes/.github/x"
// and "a.git" do not.
bool path_has_git_component(std::string_view path) {
  std::size_t start = 0;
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
  auto opened = FolderWatches::open();
  if (!opened) {
    TV_ERROR(kLog, "vault-sync: cannot create a file watcher: {} — commits will only follow the slow tick",
             opened.error().to_string());
    return;
  }
  w.watches = std::move(*opened);
  for (const auto& folder : folders) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    if (std::string error; !w.add_tree(folder, error))
      TV_WARN(kLog, "vault-sync: cannot watch {}: {}", folder.string(), error);
  }
  // The root is watched for its direct entries only; the false keeps new folders in it from being
  // watched as trees.
  if (std::string error; !w.add(root, false, error))
    TV_WARN(kLog, "vault-sync: cannot watch the vault root {}: {}", root.string(), error);

  while (!stop.load()) {
    // Returns after 200 ms even without events, which bounds how long the destructor waits for
    // this thread.
    auto batch = w.watches->wait(kStopCheck);
    for (const auto& gone : batch.ended) w.recursive.erase(gone);
    for (const auto& ev : batch.events) {
      // An event without a name concerns the watched folder itself.
      fs::path path = ev.name.empty() ? ev.folder : ev.folder / ev.name;
      // Otherwise git's own activity would count as a change and start the commit clocks again.
      if (path_has_git_component(path.string())) continue;
      std::string ignored;
      auto below = w.recursive.find(ev.folder);
      if ((ev.changes & FolderWatches::created) != 0 && ev.is_folder && below != w.recursive.end() &&
          below->second)
        w.add_tree(path, ignored);
      wake.offer();
    }
    // Events were lost; a wake-up makes the worker look at the status.
    if (batch.overflowed) wake.offer();
  }
}

}  // namespace tavrin::workers::vault_sync
