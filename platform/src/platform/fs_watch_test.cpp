#include "platform/fs_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>

#include "platform/scratch_dir.h"

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Folder {
  ScratchDir dir{"quobel-watch", fs::temp_directory_path()};
  fs::path path = dir.path();
};

void write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// Paths the watch reported; a test waits for the ones it expects. The gate, while closed, holds
// the watch's thread inside its callback, so the kernel's queue fills up.
struct Seen {
  std::mutex mu;
  std::condition_variable cv;
  std::multiset<fs::path> paths;
  bool gate_open = true;

  FsWatch::OnPath callback() {
    return [this](const fs::path& p) {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return gate_open; });
      paths.insert(p);
      cv.notify_all();
    };
  }
  bool wait_for(const std::set<fs::path>& wanted) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 20s, [&] {
      for (const auto& p : wanted)
        if (!paths.contains(p)) return false;
      return true;
    });
  }
  void open_gate() {
    std::lock_guard lock(mu);
    gate_open = true;
    cv.notify_all();
  }
};

TEST(FsWatch, ReportsCreatedWrittenAndRenamedFilesInNewAndMovedInFolders) {
  Folder root;
  fs::create_directories(root.path / "old");
  write(root.path / "old" / "kept.md", "x");
  Seen seen;
  auto watch = FsWatch::start(root.path, seen.callback());
  ASSERT_TRUE(watch) << watch.error().to_string();

  write(root.path / "old" / "kept.md", "changed");
  write(root.path / "new.md", "a");
  fs::rename(root.path / "new.md", root.path / "renamed.md");
  EXPECT_TRUE(seen.wait_for({root.path / "old" / "kept.md", root.path / "new.md", root.path / "renamed.md"}));

  // A folder made later is watched: a file written at once is found by the folder's first look
  // or by its watch, and one written after that by the watch.
  fs::create_directories(root.path / "2024");
  write(root.path / "2024" / "later.md", "b");
  EXPECT_TRUE(seen.wait_for({root.path / "2024" / "later.md"}));
  write(root.path / "2024" / "later2.md", "b");
  EXPECT_TRUE(seen.wait_for({root.path / "2024" / "later2.md"}));

  // A folder moved in whole: the files it brings are reported, and it is watched too.
  Folder outside;
  fs::create_directories(outside.path / "tree" / "deep");
  write(outside.path / "tree" / "deep" / "brought.md", "c");
  fs::rename(outside.path / "tree", root.path / "tree");
  EXPECT_TRUE(seen.wait_for({root.path / "tree" / "deep" / "brought.md"}));
  write(root.path / "tree" / "deep" / "after.md", "d");
  EXPECT_TRUE(seen.wait_for({root.path / "tree" / "deep" / "after.md"}));

  // Removals and folders themselves are not reported.
  fs::remove(root.path / "renamed.md");
  write(root.path / "last.md", "e");
  EXPECT_TRUE(seen.wait_for({root.path / "last.md"}));
  watch.value()->stop();
  std::lock_guard lock(seen.mu);
  EXPECT_FALSE(seen.paths.contains(root.path / "2024"));
  EXPECT_FALSE(seen.paths.contains(root.path / "tree"));
  EXPECT_EQ(seen.paths.count(root.path / "renamed.md"), 1u);
}

TEST(FsWatch, AFullQueueReportsEveryFile) {
  Folder root;
  write(root.path / "quiet.md", "never touched again");
  write(root.path / "a", "");
  write(root.path / "b", "");
  Seen seen;
  auto watch = FsWatch::start(root.path, seen.callback());
  ASSERT_TRUE(watch);
  {
    std::lock_guard lock(seen.mu);
    seen.gate_open = false;
  }
  // The first event parks the thread in the callback; alternating files keeps the kernel from
  // merging the rest, so the queue overflows.
  const int fds[2] = {::open((root.path / "a").c_str(), O_WRONLY),
                      ::open((root.path / "b").c_str(), O_WRONLY)};
  ASSERT_GE(fds[0], 0);
  ASSERT_GE(fds[1], 0);
  long queue = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue;
  for (long i = 0; i < queue + 4096; ++i) ASSERT_EQ(::write(fds[i % 2], "x", 1), 1);
  ::close(fds[0]);
  ::close(fds[1]);
  seen.open_gate();
  EXPECT_TRUE(seen.wait_for({root.path / "quiet.md"}));
}

TEST(FsWatch, AMissingFolderFailsWithTheSystemsMessage) {
  Folder root;
  auto watch = FsWatch::start(root.path / "absent", [](const fs::path&) {});
  ASSERT_FALSE(watch);
  EXPECT_EQ(watch.error().to_string(),
            "No such file or directory (os error 2): " + (root.path / "absent").string());
}

}  // namespace
}  // namespace tavrin::platform
