/*
 * Sets up a real folder and a link to an outside one, then exchanges their names on one thread
 * while the caller's removal attempts run on another. A descriptor opened on the real folder
 * before any swap lets its file be restored under either name.
 */
#include "testing/swapped_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace tavrin::testing {

namespace fs = std::filesystem;

SwappedFolder::SwappedFolder(const fs::path& folder, const fs::path& outside, std::string name)
    : folder_(folder), name_(std::move(name)) {
  fs::create_directories(folder_ / "sw");
  fs::create_directory_symlink(outside, folder_ / "swap");
  own_ = platform::OwnedFd(::open((folder_ / "sw").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (own_.get() < 0) throw std::runtime_error("cannot open " + (folder_ / "sw").string());
  put_back();
}

void SwappedFolder::put_back() const {
  // Relative to own_, not to a path, which might lead outside through the link at that moment.
  if (::faccessat(own_.get(), name_.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) return;
  platform::OwnedFd made(::openat(own_.get(), name_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  if (made.get() < 0) throw std::runtime_error("cannot make " + name_ + " again");
}

bool SwappedFolder::race(int swaps, int attempts, const std::function<void()>& attempt) const {
  std::atomic<int> tried{0};
  std::atomic<bool> started{false}, done{false};
  std::thread swapper([&] {
    started = true;
    // With swaps = 5, i runs through 0, 2 and 4, so six exchanges are made, and more while tried
    // is below attempts.
    const auto swap = [&] {
      ::renameat2(AT_FDCWD, (folder_ / "sw").c_str(), AT_FDCWD, (folder_ / "swap").c_str(), RENAME_EXCHANGE);
    };
    // In pairs, so the real folder ends at its own name.
    for (int i = 0; i < swaps || tried < attempts; i += 2) swap(), swap();
    done = true;
  });
  while (!started) std::this_thread::yield();
  while (!done) {
    attempt();
    ++tried;
    put_back();
  }
  swapper.join();
  // symlink_status does not follow links, so the link standing at "sw" gives false.
  return fs::is_directory(fs::symlink_status(folder_ / "sw"));
}

}  // namespace tavrin::testing
