// Starts a media scan as soon as something lands in a watched folder, instead of at the next
// 60-second tick. Folder watches (platform::FolderWatches) on the Media folder and on every
// folder a scan walks; a file written and closed, a file or folder moved in, or a new folder wakes the scan
// (a new folder is joined by the scan that follows). A full watch table or a lost-events overflow turns the
// watch off for good: the 60-second scan, which always runs, then carries on alone.
//
// The watch reads its events on a thread of its own, which ends when the watch goes.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace tavrin::platform {
class FolderWatches;
}  // namespace tavrin::platform

namespace tavrin::workers {

class MediaChangeWatch {
 public:
  // `wake` is called from the watch's thread for every batch of changes.
  explicit MediaChangeWatch(std::function<void()> wake);
  ~MediaChangeWatch();
  MediaChangeWatch(const MediaChangeWatch&) = delete;
  MediaChangeWatch& operator=(const MediaChangeWatch&) = delete;

  // Watches `dir` (not its subfolders) unless it is watched already. Thread-safe.
  void watch(const std::filesystem::path& dir);
  // False once the watch could not start or has given up.
  bool active() const { return watches_ && !given_up_.load(); }

 private:
  void run();
  void give_up(const char* why);

  std::unique_ptr<platform::FolderWatches> watches_;
  std::function<void()> wake_;
  std::mutex mu_;
  std::set<std::filesystem::path> watched_;
  std::atomic<bool> given_up_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tavrin::workers
