// Watches the vault for changes that the sync worker should commit: `Registry` and `Notes` with
// their subfolders, and the files directly in the vault root. Each change only wakes the worker;
// git's own writes under ".git" wake nobody. Folder watches (platform::FolderWatches); lost
// events also wake.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

namespace tavrin::workers::vault_sync {

// Bounded wake-up channel without payload; a full channel drops the offer.
class WakeChannel {
 public:
  static constexpr std::size_t kCapacity = 64;
  explicit WakeChannel(std::function<void()> on_offer = {}) : on_offer_(std::move(on_offer)) {}
  // Non-blocking; false when full.
  bool offer();
  // Takes every pending item; returns how many there were.
  std::size_t drain();

 private:
  std::mutex mu_;
  std::size_t pending_ = 0;
  std::function<void()> on_offer_;
};

// True when a component of `path` is exactly ".git".
bool path_has_git_component(std::string_view path);

// Runs the watcher until `stop` is set (checked a few times a second). Logs and returns when the
// watcher cannot be created; folders that cannot be watched are logged and skipped.
void watch_vault_for_sync(const std::vector<std::filesystem::path>& folders,
                          const std::filesystem::path& root, WakeChannel& wake,
                          const std::atomic<bool>& stop);

}  // namespace tavrin::workers::vault_sync
