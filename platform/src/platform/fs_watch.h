// Reports the files created, written or renamed anywhere below a folder, from a thread of its
// own (Linux inotify). A rename reports the old and the new name; a folder that appears is
// watched at once and every file already in it is reported; when the kernel's queue overflows
// every file below the folder is reported, since any of them may have changed. Folders
// themselves and removals are not reported.
//
// Not copyable. Destroying the watch (or `stop`) ends its thread and joins it: a callback that
// blocks must be released first (close whatever it waits on), or the join waits for it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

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

}  // namespace tavrin::platform
