#include "utils/time_logs/time_log_batch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "base/log_capture.h"
#include "platform/host.h"
#include "testing/temp_dir.h"
#include "utils/files/file_io.h"
#include "utils/time_logs/source_hash.h"

using ::testing::HasSubstr;

namespace tavrin::time_logs {
namespace {

namespace fs = std::filesystem;

void put_file(const fs::path& file, std::string_view text) {
  ASSERT_TRUE(utils::file_io::make_dirs(file.parent_path()));
  ASSERT_TRUE(utils::file_io::write_text(file, text));
}

TEST(TimeLogSources, CollectsLowerCaseMdFilesBelowTheFolderWithoutFollowingFolderLinks) {
  testing::TempDir dir;
  for (const char* name :
       {"a.md", "sub/b.md", "sub/deeper/c.md", "x.MD", "noext", "notes.md.txt", "d.md/e.md"})
    put_file(dir / name, "");
  // A second way to the same logs, and a loop that would otherwise be walked forty levels deep.
  fs::create_directory_symlink(dir / "sub" / "deeper", dir / "link");
  fs::create_directory_symlink(".", dir / "loop");
  auto found = collect_time_log_sources(dir.path());
  ASSERT_TRUE(found) << found.error().to_string();
  std::vector<std::string> relative;
  for (const auto& p : *found) relative.push_back(p.lexically_relative(dir.path()).string());
  std::sort(relative.begin(), relative.end());
  EXPECT_EQ(relative, (std::vector<std::string>{"a.md", "d.md/e.md", "sub/b.md", "sub/deeper/c.md"}));

  auto missing = collect_time_log_sources(dir / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "No such file or directory (os error 2)");
}

TEST(TimeLogSources, OutputFolderAndLabelFollowTheNotesPath) {
  struct Case {
    const char* relative;
    const char* output;
    const char* label;
  };
  for (const auto& c : std::vector<Case>{{"2024/march.md", "/p/2024/march", "time-logs/2024/march.md"},
                                         {"2024-01-15.md", "/p/2024-01-15", "time-logs/2024-01-15.md"},
                                         {"a.b.md", "/p/a.b", "time-logs/a.b.md"}}) {
    EXPECT_EQ(time_log_output_dir("/p", c.relative), fs::path(c.output)) << c.relative;
    EXPECT_EQ(time_log_source_label(c.relative), c.label);
  }
}

TEST(TimeLogBatch, ParsesNewLogsSkipsUnchangedOnesAndListsFailures) {
  testing::TempDir dir;
  const auto source = dir / "time-logs", parsed = dir / "parsed-time-logs";
  put_file(source / "b.md", "start 2024-01-15 09:00\n10:30, did X\n");
  put_file(source / "a" / "z.md", "start 2024-01-15 09:00\n09:30, did Y\n");
  put_file(source / "bad.md", "\xff");

  log::LogCapture capture;
  auto first = parse_time_log_source_file(source, parsed, 1.0, false);
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(first->parsed, 2u);
  EXPECT_EQ(first->skipped, 0u);
  EXPECT_EQ(first->total, 3u);
  ASSERT_EQ(first->written.size(), 2u);
  EXPECT_EQ(first->written[0], (TimeLogFileParsed{std::nullopt, "time-logs/a/z.md", "OK", 30, {}}));
  EXPECT_EQ(first->written[1], (TimeLogFileParsed{std::nullopt, "time-logs/b.md", "OK", 90, {}}));
  // The list says which step failed; the reason, here the offset of the byte that is not UTF-8,
  // is logged beside it.
  EXPECT_EQ(first->errors,
            std::vector<std::string>{(source / "bad.md").string() +
                                     ": Failed to read source file: " + (source / "bad.md").string()});
  EXPECT_TRUE(capture.contains("Time log " + (source / "bad.md").string() +
                               " did not parse: Failed to read source " +
                               "file: " + (source / "bad.md").string() +
                               ": stream did not contain valid UTF-8 (first invalid byte at offset 0)"));
  EXPECT_TRUE(fs::exists(parsed / "a" / "z" / "data.json"));
  EXPECT_TRUE(capture.contains("Tracked minutes changed for time-logs/b.md: (none) -> 90"));

  auto second = parse_time_log_source_file(source, parsed, 1.0, false);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->parsed, 0u);
  EXPECT_EQ(second->skipped, 2u);
  EXPECT_TRUE(second->written.empty());

  put_file(source / "b.md", "start 2024-01-15 09:00\n10:15, did X\n");
  auto forced = parse_time_log_source_file(source, parsed, 1.0, true);
  ASSERT_TRUE(forced);
  EXPECT_EQ(forced->parsed, 2u);
  EXPECT_EQ(forced->written[0], (TimeLogFileParsed{30, "time-logs/a/z.md", "OK", 30, {}}));
  EXPECT_EQ(forced->written[1], (TimeLogFileParsed{90, "time-logs/b.md", "OK", 75, {}}));

  auto none = parse_time_log_source_file(dir / "missing", parsed, 1.0, false);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->total, 0u);
}

// A batch large enough to be checked on several threads gives what one-by-one checking gives:
// the same notes skipped, written and failed, in path order, and current files left alone.
TEST(TimeLogBatch, ALargeBatchSkipsExactlyTheCurrentLogs) {
  testing::TempDir dir;
  const auto source = dir / "time-logs", parsed = dir / "parsed-time-logs";
  constexpr int kNotes = 1200;
  const std::vector<int> stale = {517, 1196}, broken = {3, 800};  // stale ones in c6, the last folder
  for (int n = 0; n < kNotes; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "n%04d", n);
    const fs::path note = source / ("c" + std::to_string(n % 7)) / (std::string(name) + ".md");
    const bool is_broken = std::ranges::count(broken, n) != 0;
    const std::string text =
        is_broken ? std::string("\xff") : "start 2024-01-15 09:00\n10:30, log " + std::to_string(n) + "\n";
    put_file(note, text);
    const bool is_stale = std::ranges::count(stale, n) != 0;
    put_file(parsed / ("c" + std::to_string(n % 7)) / name / "data.json",
             R"({"metadata": {"sourceHash": ")" + (is_stale ? std::string("stale") : source_hash(text)) +
                 R"("}, "entries": []})");
  }
  auto batch = parse_time_log_source_file(source, parsed, 1.0, false);
  ASSERT_TRUE(batch) << batch.error().to_string();
  EXPECT_EQ(batch->total, std::size_t{kNotes});
  EXPECT_EQ(batch->parsed, stale.size());
  EXPECT_EQ(batch->skipped, kNotes - stale.size() - broken.size());
  std::vector<std::string> written;
  for (const auto& w : batch->written) written.push_back(w.source_path);
  EXPECT_EQ(written, (std::vector<std::string>{"time-logs/c6/n0517.md", "time-logs/c6/n1196.md"}));
  const auto failed = [&](const fs::path& note) {
    return note.string() + ": Failed to read source file: " + note.string();
  };
  EXPECT_EQ(batch->errors, (std::vector<std::string>{failed(source / "c2" / "n0800.md"),
                                                     failed(source / "c3" / "n0003.md")}));
  auto kept = utils::file_io::read_text(parsed / "c1" / "n0001" / "data.json");
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, R"({"metadata": {"sourceHash": ")" +
                       source_hash("start 2024-01-15 09:00\n10:30, log 1\n") + R"("}, "entries": []})");
}

// Many logs are built on every core the process may use, each thread taking part even on a busy
// machine, in path order as ever; a narrower affinity mask means fewer threads.
TEST(TimeLogBatch, ManyLogsAreBuiltOnEveryUsableCore) {
  testing::TempDir dir;
  const auto source = dir / "time-logs", parsed = dir / "parsed-time-logs";
  const std::size_t cores = platform::usable_processors();
  const std::size_t notes = 4 * cores + 3;
  const auto name_of = [](std::size_t n) {
    char name[16];
    std::snprintf(name, sizeof name, "n%04zu.md", n);
    return std::string(name);
  };
  for (std::size_t n = 0; n < notes; ++n)
    put_file(source / name_of(n), "start 2024-01-15 09:00\n10:30, log " + std::to_string(n) + "\n");
  auto batch = parse_time_log_source_file(source, parsed, 1.0, true);
  ASSERT_TRUE(batch) << batch.error().to_string();
  EXPECT_EQ(batch->parsed, notes);
  EXPECT_EQ(batch->parse_threads, cores);
  ASSERT_EQ(batch->written.size(), notes);
  EXPECT_EQ(batch->written.front().source_path, "time-logs/n0000.md");
  EXPECT_EQ(batch->written.back().source_path, "time-logs/" + name_of(notes - 1));

  // The same on one core: the mask is the calling thread's, set on a thread of its own.
  std::optional<Result<TimeLogBatchSummary>> narrow;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(static_cast<int>(::sched_getcpu()), &one);
    if (::sched_setaffinity(0, sizeof one, &one) == 0)
      narrow = parse_time_log_source_file(source, parsed, 1.0, true);
  }).join();
  ASSERT_TRUE(narrow && *narrow);
  EXPECT_EQ((*narrow)->parsed, notes);
  EXPECT_EQ((*narrow)->parse_threads, 1u);
}

// What users and peers leave among the logs never hangs the batch or counts a log twice: a FIFO
// is refused with a warning, a folder link back up the tree is not walked, and data files whose
// log is gone (or were reached only through such a link) are removed; breadcrumb files stay.
TEST(TimeLogBatch, AFifoIsSkippedALoopCountsOnceAndOrphanedDataFilesGo) {
  testing::TempDir dir;
  const auto source = dir / "time-logs", parsed = dir / "parsed-time-logs";
  put_file(source / "a.md", "start 2024-01-15 09:00\n10:30, did X\n");
  ASSERT_EQ(::mkfifo((source / "pipe.md").c_str(), 0600), 0);
  fs::create_directory_symlink(".", source / "loop");
  // Left by earlier walks through the loop, by a deleted log, and by an importer.
  const auto old_file = [](std::string_view source_path) {
    return R"({"metadata": {"sourceHash": "x", "parseStatus": "OK", "sourcePath": ")" +
           std::string(source_path) + R"("}, "entries": []})";
  };
  put_file(parsed / "loop" / "a" / "data.json", old_file("time-logs/loop/a.md"));
  put_file(parsed / "gone" / "data.json", old_file("time-logs/gone.md"));
  put_file(parsed / "deep" / "er" / "gone" / "data.json", old_file("time-logs/deep/er/gone.md"));
  // An importer's own folder is never looked into.
  put_file(parsed / "import" / "data" / "data.json", old_file("time-logs/import.md"));
  put_file(
      parsed / "breadcrumb-git" / "data.json",
      R"({"metadata": {"sourceHash": "x", "parseStatus": "OK", "sourcePath": "time-logs/git", "itemType": "breadcrumb"}, "entries": []})");

  log::LogCapture capture;
  auto pending =
      std::async(std::launch::async, [&] { return parse_time_log_source_file(source, parsed, 1.0, false); });
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the FIFO blocked the batch";
  auto batch = pending.get();
  ASSERT_TRUE(batch) << batch.error().to_string();
  EXPECT_EQ(batch->total, 2u);
  EXPECT_EQ(batch->parsed, 1u);
  ASSERT_EQ(batch->errors.size(), 1u);
  EXPECT_EQ(batch->errors[0],
            (source / "pipe.md").string() + ": Failed to read source file: " + (source / "pipe.md").string());
  EXPECT_TRUE(capture.contains("Error parsing time log: " + batch->errors[0]));
  EXPECT_TRUE(capture.contains("did not parse: Failed to read source file: " + (source / "pipe.md").string() +
                               ": not a regular file"));
  auto removed = batch->removed;
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed,
            (std::vector<fs::path>{parsed / "deep" / "er" / "gone" / "data.json",
                                   parsed / "gone" / "data.json", parsed / "loop" / "a" / "data.json"}));
  EXPECT_TRUE(fs::exists(parsed / "import" / "data" / "data.json"));
  EXPECT_TRUE(fs::exists(parsed / "a" / "data.json"));
  EXPECT_FALSE(fs::exists(parsed / "loop" / "a" / "data.json"));
  EXPECT_FALSE(fs::exists(parsed / "gone" / "data.json"));
  EXPECT_TRUE(fs::exists(parsed / "breadcrumb-git" / "data.json"));
  EXPECT_FALSE(fs::exists(parsed / "pipe"));
}

// A log that parses with warnings says why, naming the lines, in the outcome and the log.
TEST(TimeLogBatch, AnUncleanParseCarriesItsReasons) {
  testing::TempDir dir;
  const auto source = dir / "time-logs", parsed = dir / "parsed-time-logs";
  put_file(source / "w.md", "start 2024-01-15 09:00\n10:30, did X\n09:00, earlier\n");
  log::LogCapture capture;
  auto batch = parse_time_log_source_file(source, parsed, 1.0, false);
  ASSERT_TRUE(batch) << batch.error().to_string();
  ASSERT_EQ(batch->written.size(), 1u);
  const auto& written = batch->written[0];
  EXPECT_NE(written.parse_status, "OK");
  ASSERT_FALSE(written.problems.empty());
  const std::string all = [&] {
    std::string text;
    for (const auto& p : written.problems) text += p + "\n";
    return text;
  }();
  EXPECT_THAT(all,
              HasSubstr("The following content was not understood by the parser\n  line 3: 09:00, earlier"))
      << all;
  EXPECT_TRUE(capture.contains("Time log time-logs/w.md parsed with status " + written.parse_status + ": "));
}

}  // namespace
}  // namespace tavrin::time_logs
