// Reports the files created, written or renamed anywhere below a folder, from a thread of its
// own (Linux inotify). A rename reports the old and the new name; a folder that appears is
// watched at once and every file already in it is reported; when the kernel's queue overflows
// every file below the folder is reported, since any of them may have changed. Folders
// themselves and removals are not reported.
//
// Not copyable. Destroying the watch (or `stop`) ends its thread and joins it: a callback that
// blocks must be released first (close whatever it waits on), or the join waits for it.
//
// FolderWatches is the part below it, for watchers with rules of their own (which folders, which
// changes, what a lost event means): single folders, each for the changes asked for, read in
// batches on the caller's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"

namespace tavrin::platform {

class FsWatch {
 public:
  using OnPath = std::function<void(const std::filesystem::path& path)>;

  // Watches `root` recursively and calls `on_path` once per reported path, on the watch's
  // thread, one call at a time. Fails when the watch cannot be created or `root` cannot be
  // watched (for instance it does not exist), with the system's message.
  static Result<std::unique_ptr<FsWatch>> start(const std::filesystem::path& root, OnPath on_path);

  ~FsWatch();
  FsWatch(const FsWatch&) = delete;
  FsWatch& operator=(const FsWatch&) = delete;

  // Ends the thread and joins it; later calls do nothing. Must not be called from `on_path`.
  void stop();

  struct State;

 private:
  explicit FsWatch(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Thread-safe: folders may be added on one thread while another waits. Not copyable.
class FolderWatches {
 public:
  // The changes a folder can be watched for; `wait` reports the ones asked for.
  enum Change : std::uint32_t {
    created = 1u << 0,         // a file or folder made in the folder
    written = 1u << 1,         // a file's contents changed
    closed_written = 1u << 2,  // a file opened for writing was closed
    attributes = 1u << 3,      // an entry's rights, times or links changed
    moved_out = 1u << 4,       // an entry renamed away from the folder
    moved_in = 1u << 5,        // an entry renamed into the folder
    deleted = 1u << 6,         // an entry removed from the folder
    self_deleted = 1u << 7,    // the watched folder itself was removed
    self_moved = 1u << 8,      // the watched folder itself was renamed
  };

  struct Event {
    std::filesystem::path folder;  // the watched folder
    std::string name;              // the entry's name in it; empty for the folder itself
    std::uint32_t changes = 0;     // Change bits
    bool is_folder = false;        // the entry is a folder
  };

  struct Batch {
    std::vector<Event> events;
    std::vector<std::filesystem::path> ended;  // folders no longer watched: removed or unmounted
    bool overflowed = false;                   // the system dropped events: any change may be missing
  };

  // Fails with the system's message when no watch can be made.
  static Result<std::unique_ptr<FolderWatches>> open();
  ~FolderWatches();
  FolderWatches(const FolderWatches&) = delete;
  FolderWatches& operator=(const FolderWatches&) = delete;

  // Watches `folder` itself, not the folders below it, for `changes`; a folder watched already
  // gets these changes instead. Errors, with the system's message: unavailable when the
  // system's table of watches is full, not_found when `folder` is missing or no folder, io for
  // the rest.
  Result<void> add(const std::filesystem::path& folder, std::uint32_t changes);

  // The changes that arrive within `limit` (one read of the system's queue), or an empty batch.
  Batch wait(std::chrono::milliseconds limit);

 private:
  explicit FolderWatches(int fd);
  int fd_ = -1;
  std::mutex lock_;
  std::map<int, std::filesystem::path> folders_;  // watch descriptor → folder; guarded by lock_
};

}  // namespace tavrin::platform
