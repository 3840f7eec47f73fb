/*
 * Runs both watchers against real inotify events in scratch folders. FsWatch reports from its own
 * thread, so its tests gather paths in a Seen and block on its condition variable; FolderWatches
 * is read on the test's thread, with batches_until joining the batches together. Both kinds of
 * waiting end as soon as the expected reports are in and give up after 20 seconds, so no test
 * relies on a fixed sleep.
 */
#include "platform/fs_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "platform/scratch_dir.h"

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// `path` is initialised from `dir`, so the two must stay in this order.
struct Folder {
  ScratchDir dir{"quobel-watch", fs::temp_directory_path()};
  fs::path path = dir.path();
};

// Replaces whatever the file held. The temporary stream closes at the end of the statement, so the
// text has reached the file before the caller's next step.
void write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// Paths the watch reported; a test waits for the ones it expects. The gate, while closed, holds
// the watch's thread inside its callback, so the kernel's queue fills up.
struct Seen {
  // Guards `paths` and `gate_open`, which the test and the watch's thread both use.
  std::mutex mu;
  std::condition_variable cv;
  // A multiset keeps repeated reports, so a test can check how often a path came.
  std::multiset<fs::path> paths;
  bool gate_open = true;

  // The callback holds `this`, so a Seen must outlive its watch; the tests declare it first, which
  // destroys it last.
  FsWatch::OnPath callback() {
    return [this](const fs::path& p) {
      std::unique_lock lock(mu);
      // Waiting releases `mu`, which lets the test take it to open the gate. The same condition
      // variable serves wait_for, hence notify_all throughout.
      cv.wait(lock, [&] { return gate_open; });
      paths.insert(p);
      cv.notify_all();
    };
  }
  // Further paths and repeats do not matter; false means that at least one wanted path was still
  // missing after 20 seconds.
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
  // Made before the watch starts, and start does not report files it finds, so a report of this
  // path has to come from the later write.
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
  // The kernel announces just `tree`. `deep` and the file in it are found by walking the folder
  // that moved in.
  fs::rename(outside.path / "tree", root.path / "tree");
  EXPECT_TRUE(seen.wait_for({root.path / "tree" / "deep" / "brought.md"}));
  write(root.path / "tree" / "deep" / "after.md", "d");
  EXPECT_TRUE(seen.wait_for({root.path / "tree" / "deep" / "after.md"}));

  // Removals and folders themselves are not reported.
  fs::remove(root.path / "renamed.md");
  // Serves as a marker: events arrive in order, so once this path is seen the removal before it
  // has been handled too, and the counts below can be trusted.
  write(root.path / "last.md", "e");
  EXPECT_TRUE(seen.wait_for({root.path / "last.md"}));
  // Joins the thread before `mu` is taken. The other way round, a callback waiting for `mu` would
  // block the join for good.
  watch.value()->stop();
  std::lock_guard lock(seen.mu);
  EXPECT_FALSE(seen.paths.contains(root.path / "2024"));
  EXPECT_FALSE(seen.paths.contains(root.path / "tree"));
  // The one report is the rename; a reported removal would make it two.
  EXPECT_EQ(seen.paths.count(root.path / "renamed.md"), 1u);
}

TEST(FsWatch, AFullQueueReportsEveryFile) {
  Folder root;
  // Nothing touches this file after the start, so it can be reported only by the walk of the whole
  // tree that follows an overflow.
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
  // Stays at 16384 if the limit cannot be read from /proc.
  long queue = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue;
  // The surplus outweighs what the thread can take out before it parks. An event for "a" or "b"
  // fills 32 bytes, so one read of its 16384-byte buffer removes at most 512, well under the extra
  // 4096.
  for (long i = 0; i < queue + 4096; ++i) ASSERT_EQ(::write(fds[i % 2], "x", 1), 1);
  ::close(fds[0]);
  ::close(fds[1]);
  // Releases the thread to finish its buffer and read on until it meets the overflow event. With
  // the gate shut, the watch's destructor would also wait forever on the join.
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

// What the watches report until `done` says it is all in, or 20 s pass.
FolderWatches::Batch batches_until(FolderWatches& watches,
                                   const std::function<bool(const FolderWatches::Batch&)>& done) {
  FolderWatches::Batch all;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // `done` is asked first, so nothing is waited for once all is in. Waits of 100 ms keep the
  // deadline in force even when no event comes.
  while (!done(all) && std::chrono::steady_clock::now() < deadline) {
    auto batch = watches.wait(100ms);
    all.events.insert(all.events.end(), batch.events.begin(), batch.events.end());
    all.ended.insert(all.ended.end(), batch.ended.begin(), batch.ended.end());
  }
  return all;
}

// `change` may hold several bits, and one in common is enough; name and folder flag must match
// exactly.
bool has(const std::vector<FolderWatches::Event>& events, const std::string& name, std::uint32_t change,
         bool is_folder = false) {
  for (const auto& e : events)
    if (e.name == name && (e.changes & change) != 0 && e.is_folder == is_folder) return true;
  return false;
}

TEST(FolderWatches, EachChangeAskedForIsReportedWithItsEntry) {
  Folder root;
  write(root.path / "old.md", "a");
  write(root.path / "away.md", "b");
  fs::create_directory(root.path / "gone");
  Folder outside;
  write(outside.path / "arriving.md", "c");
  auto watches = FolderWatches::open();
  ASSERT_TRUE(watches) << watches.error().to_string();
  const std::uint32_t all = FolderWatches::created | FolderWatches::written | FolderWatches::closed_written |
                            FolderWatches::attributes | FolderWatches::moved_out | FolderWatches::moved_in |
                            FolderWatches::deleted;
  // From here the kernel queues the changes, so all the steps below can run before the first wait.
  ASSERT_TRUE((*watches)->add(root.path, all));

  write(root.path / "new.md", "x");
  { std::ofstream(root.path / "old.md", std::ios::app) << "more"; }
  fs::permissions(root.path / "old.md", fs::perms::owner_read | fs::perms::owner_write);
  // `outside` is not watched, so each rename across the border shows just one half: moved_out
  // here, moved_in for the next.
  fs::rename(root.path / "away.md", outside.path / "away.md");
  fs::rename(outside.path / "arriving.md", root.path / "arriving.md");
  fs::remove(root.path / "gone");
  fs::create_directory(root.path / "made");
  struct Want {
    const char* name;
    std::uint32_t change;
    bool is_folder;
  };
  const Want wants[] = {
      {"new.md", FolderWatches::created, false},    {"new.md", FolderWatches::closed_written, false},
      {"old.md", FolderWatches::written, false},    {"old.md", FolderWatches::attributes, false},
      {"away.md", FolderWatches::moved_out, false}, {"arriving.md", FolderWatches::moved_in, false},
      {"gone", FolderWatches::deleted, true},       {"made", FolderWatches::created, true},
  };
  auto events = batches_until(**watches, [&](const FolderWatches::Batch& b) {
                  for (const auto& w : wants)
                    if (!has(b.events, w.name, w.change, w.is_folder)) return false;
                  return true;
                }).events;
  // Asks again for each entry, so that a timeout names the ones that are missing.
  for (const auto& w : wants) EXPECT_TRUE(has(events, w.name, w.change, w.is_folder)) << w.name;
  for (const auto& e : events) EXPECT_EQ(e.folder, root.path);
}

TEST(FolderWatches, OnlyTheChangesAskedForAndAFolderThatGoesEndsItsWatch) {
  Folder root;
  fs::create_directory(root.path / "sub");
  write(root.path / "sub" / "kept.md", "a");
  auto watches = FolderWatches::open();
  ASSERT_TRUE(watches);
  ASSERT_TRUE((*watches)->add(root.path / "sub", FolderWatches::created | FolderWatches::self_deleted));
  { std::ofstream(root.path / "sub" / "kept.md", std::ios::app) << "more"; }  // not asked for
  // Deletes kept.md first, which was not asked for either, then `sub` itself, which raises
  // self_deleted and ends the watch.
  fs::remove_all(root.path / "sub");

  // The end of a watch is its last event, so when `ended` fills, every event of `sub` is already
  // in and the exact count below holds.
  auto all = batches_until(**watches, [](const FolderWatches::Batch& b) { return !b.ended.empty(); });
  EXPECT_EQ(all.ended, std::vector<fs::path>{root.path / "sub"});
  ASSERT_EQ(all.events.size(), 1u);
  EXPECT_EQ(all.events[0].name, "");
  EXPECT_EQ(all.events[0].changes, FolderWatches::self_deleted);
}

TEST(FolderWatches, AFolderThatCannotBeWatchedSaysWhy) {
  Folder root;
  write(root.path / "file.md", "a");
  auto watches = FolderWatches::open();
  ASSERT_TRUE(watches);
  auto absent = (*watches)->add(root.path / "absent", FolderWatches::created);
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().is(ErrorKind::not_found));
  EXPECT_EQ(absent.error().to_string(),
            "No such file or directory (os error 2): " + (root.path / "absent").string());
  // The path exists but is no folder. add always sets IN_ONLYDIR, so the system answers ENOTDIR,
  // which maps to not_found just as ENOENT does for the absent path.
  auto file = (*watches)->add(root.path / "file.md", FolderWatches::created);
  ASSERT_FALSE(file);
  EXPECT_TRUE(file.error().is(ErrorKind::not_found)) << file.error().to_string();
}

}  // namespace
}  // namespace tavrin::platform
