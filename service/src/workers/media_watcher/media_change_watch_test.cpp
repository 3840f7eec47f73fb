/*
 * Runs the folder watch against real temporary directories and checks that changes there call the
 * wake callback. The callback, on the watch's own thread, raises a counter under a mutex. A test
 * reads that counter before it changes a folder and then waits for it to pass the value read, so a
 * wake that arrives before the wait begins still counts.
 */
#include "workers/media_watcher/media_change_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "testing/temp_dir.h"

namespace tavrin::workers {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counts the watch's wake-ups; a test waits for the next one.
struct Wakes {
  std::mutex mu;
  std::condition_variable cv;
  int count = 0;

  // The function keeps a plain pointer to this object, so a test declares its Wakes before the
  // watch: the watch is then destroyed first and joins its thread while the counter still exists.
  std::function<void()> callback() {
    return [this] {
      std::lock_guard lock(mu);
      ++count;
      cv.notify_all();
    };
  }
  bool wait_past(int seen) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 20s, [&] { return count > seen; });
  }
  int now() {
    std::lock_guard lock(mu);
    return count;
  }
};

TEST(MediaChangeWatch, AFinishedFileAMoveInAndANewFolderEachWakeTheScan) {
  testing::TempDir media;
  testing::TempDir elsewhere;
  std::ofstream(elsewhere / "moved.jpg") << "jpeg";
  Wakes wakes;
  MediaChangeWatch watch(wakes.callback());
  ASSERT_TRUE(watch.active());
  watch.watch(media.path());

  struct Step {
    const char* what;
    std::function<void()> act;
  };
  const Step steps[] = {
      {"a file written and closed", [&] { std::ofstream(media / "photo.jpg") << "jpeg"; }},
      {"a file moved in", [&] { fs::rename(elsewhere / "moved.jpg", media / "moved.jpg"); }},
      {"a new folder", [&] { fs::create_directory(media / "trip"); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const int before = wakes.now();
    step.act();
    EXPECT_TRUE(wakes.wait_past(before));
  }
}

TEST(MediaChangeWatch, AFolderThatWentIsWatchedAgainWhenAScanFindsItBack) {
  testing::TempDir media;
  Wakes wakes;
  MediaChangeWatch watch(wakes.callback());
  fs::create_directory(media / "trip");
  watch.watch(media / "trip");
  fs::remove(media / "trip");
  fs::create_directory(media / "trip");
  // Until the watch has seen the old folder go, asking again may find it still listed: ask until
  // a file in the new folder wakes the scan.
  bool woke = false;
  // At most 50 rounds of 400 ms, about 20 seconds. It waits on the condition variable itself,
  // since wait_past would spend its full 20 seconds on the first miss.
  for (int attempt = 0; attempt < 50 && !woke; ++attempt) {
    watch.watch(media / "trip");
    const int before = wakes.now();
    std::ofstream(media / "trip" / ("photo" + std::to_string(attempt) + ".jpg")) << "jpeg";
    std::unique_lock lock(wakes.mu);
    woke = wakes.cv.wait_for(lock, 400ms, [&] { return wakes.count > before; });
  }
  EXPECT_TRUE(woke);
}

}  // namespace
}  // namespace tavrin::workers
