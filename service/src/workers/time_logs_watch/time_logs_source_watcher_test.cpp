/*
 * Runs the source pass directly and then the whole worker over temporary folders, and judges them
 * by captured log lines and the data files written. The pass blocks, so its results are checked
 * right after the call. The worker runs on a runtime of its own, so a future for an expected log
 * line is taken before the action that causes it. Destroying that runtime is what stops a worker
 * that is still watching.
 */
#include "workers/time_logs_watch/time_logs_source_watcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>

#include "testing/log_lines.h"
#include "testing/temp_dir.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"
#include "workers/time_logs_watch/watch_test_support.h"

using ::testing::HasSubstr;

namespace tavrin::workers {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::put_file;

// From 09:00 to 10:30 is the 90 tracked minutes expected in the log below.
const std::string kNote = "start 2024-01-15 09:00\n10:30, did X\n";

// Looks for the text anywhere in a line, so a path can be counted without spelling out the outcome
// that follows it.
std::size_t count_containing(const std::vector<std::string>& lines, const std::string& text) {
  return std::count_if(lines.begin(), lines.end(),
                       [&](const auto& l) { return l.find(text) != std::string::npos; });
}

TEST(TimeLogsSourcePass, RebuildsChangedNotesSkipsUnchangedOnesAndOnesOutside) {
  tavrin::testing::TempDir dir;
  const auto source = dir / "time-logs", parsed = dir / "parsed-time-logs";
  put_file(source / "2024" / "a.b.md", kNote);
  put_file(dir / "elsewhere.md", kNote);
  tavrin::testing::LogLines log("tavrin::workers", log::Level::debug);

  // Three paths give two log lines: the note outside the source folder is passed over without one,
  // even at debug level.
  time_logs_source_pass({source / "2024" / "a.b.md", dir / "elsewhere.md", source / "gone.md"}, source,
                        parsed, 1.0);
  // The data folder takes the note's name without its last extension, so "a.b.md" gives "a.b" and
  // the inner dot stays.
  auto data = utils::file_io::read_text(parsed / "2024" / "a.b" / "data.json");
  ASSERT_TRUE(data);
  EXPECT_THAT(*data, HasSubstr("\"sourcePath\": \"time-logs/2024/a.b.md\"")) << *data;
  EXPECT_FALSE(fs::exists(parsed / "elsewhere"));
  auto lines = log.take();
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Source watcher: parsed " + (source / "2024" / "a.b.md").string() +
                           " ((none) -> 90 tracked min, OK)",
                       "Source watcher: error parsing " + (source / "gone.md").string() +
                           ": Failed to read source file: " + (source / "gone.md").string() +
                           ": No such file or directory (os error 2)",
                   }));

  // Nothing was written since the first pass, so the same note now counts as unchanged.
  time_logs_source_pass({source / "2024" / "a.b.md"}, source, parsed, 1.0);
  EXPECT_EQ(log.take(), std::vector<std::string>{"Source watcher: skipped (unchanged) " +
                                                 (source / "2024" / "a.b.md").string()});
}

TEST(TimeLogsSourceWatcher, AMissingFolderEndsTheWorkerWithItsTwoLines) {
  tavrin::testing::TempDir notes;
  tavrin::testing::LogLines log("tavrin::workers");
  utils::Runtime rt(2);
  // This returns because the worker ends by itself; one that waited for the folder would block
  // here. The empty event function will do, as this worker publishes nothing.
  auto ended = utils::block_on(rt, run_time_logs_source_watcher(notes.path(), {}, 1.0));
  EXPECT_TRUE(ended);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "Starting time logs source watcher...",
                             "Time logs source directory not yet created: " + (notes / "time-logs").string(),
                             "Source watcher will exit - directory does not exist yet",
                         }));
}

TEST(TimeLogsSourceWatcher, RebuildsEachSavedNoteOnceAfterItsQuietTimeAndStopsWithItsRuntime) {
  tavrin::testing::TempDir notes;
  const auto source = notes / "time-logs", parsed = notes / "parsed-time-logs";
  fs::create_directories(source);
  tavrin::testing::LogLines log("tavrin::workers");
  // Counted before the runtime exists, so the comparison at the end shows a thread left behind by
  // the runtime or the worker.
  const std::size_t threads_before = testing::thread_count();
  const SourceWatchTimes times{500ms, 50ms};
  {
    utils::Runtime rt(2);
    auto watching = log.when("Watching time logs source directory: " + source.string());
    auto done =
        asio::co_spawn(rt.io(), run_time_logs_source_watcher(notes.path(), {}, 1.0, times), asio::use_future);
    // Saving before this line is logged could let the initial parse take the note, and its count
    // of 0 files would no longer hold.
    watching.get();
    EXPECT_TRUE(log.has("Initial parse complete: 0 parsed, 0 skipped, 0 errors out of 0 files"));

    // Three saves in a row: one rebuild, once the note has been quiet.
    auto burst_parsed = log.when("Source watcher: parsed " + (source / "week.md").string());
    // Taken before the first save, so the measured span also holds the writing time; a rebuild 500
    // ms after the third save cannot fall short of the limit.
    const auto last_save = std::chrono::steady_clock::now();
    put_file(source / "week.md", "start 2024-01-15 09:00\n09:30, a\n");
    put_file(source / "week.md", "start 2024-01-15 09:00\n10:00, a\n");
    put_file(source / "week.md", kNote);
    burst_parsed.get();
    EXPECT_GE(std::chrono::steady_clock::now() - last_save, times.quiet);

    // Other files start nothing; a folder made later is watched. The last note shows the rest
    // has been handled.
    auto later = log.when("Source watcher: parsed " + (source / "2024" / "a.b.md").string());
    put_file(source / "notes.txt", kNote);
    // The extension is matched with its case, so ".MD" is no note.
    put_file(source / "week.MD", kNote);
    put_file(source / "2024" / "a.b.md", kNote);
    later.get();
    auto data = utils::file_io::read_text(parsed / "2024" / "a.b" / "data.json");
    ASSERT_TRUE(data);
    EXPECT_THAT(*data, HasSubstr("\"sourcePath\": \"time-logs/2024/a.b.md\""));

    const auto lines = log.lines();
    // The log was not emptied since the start, so a second rebuild from the burst would be counted
    // too.
    EXPECT_EQ(count_containing(lines, "Source watcher: parsed " + (source / "week.md").string()), 1u);
    EXPECT_EQ(count_containing(lines, "notes.txt"), 0u);
    EXPECT_EQ(count_containing(lines, "week.MD"), 0u);
    EXPECT_FALSE(fs::exists(parsed / "notes"));
    EXPECT_EQ(done.wait_for(0s), std::future_status::timeout);  // still watching
  }
  // The runtime is gone, and with the worker its watching threads.
  EXPECT_EQ(testing::thread_count(), threads_before);
}

}  // namespace
}  // namespace tavrin::workers
