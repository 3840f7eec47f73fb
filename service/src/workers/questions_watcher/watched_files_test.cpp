/*
 * Checks the two folder scans and the modification time reader on real files in temporary folders,
 * and the snapshot comparison on maps written by hand. Each scan test mixes paths that belong in
 * the snapshot with near misses, then compares the complete list of keys, so an extra file fails
 * it as much as a lost one.
 */
#include "workers/questions_watcher/watched_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::workers {
namespace {

namespace fs = std::filesystem;

// Sorted, because the snapshot is a hash map with no order of its own.
std::vector<std::string> relative_keys(const SnapshotPart& part, const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& [path, time] : part.files)
    out.push_back(fs::path(path).lexically_relative(root).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SnapshotQuestionCards, IdentityFoldersButHiddenAndUnmapped) {
  testing::TempDir dir;
  const fs::path reg = dir.path() / "Registry";
  for (const char* f : {"me/questions/a.md", "me/questions/b.md", "me/questions/notes.txt", "me/people/p.md",
                        "work/questions/c.md", ".trash/questions/x.md", "_unmapped/questions/y.md",
                        "me/questions/deeper/z.md", "stray.md"})
    testing::write_file(reg / f, "---\nslug: s\n---\n");
  // A folder whose name ends in ".md" passes the name test and is dropped only by the check of its
  // type.
  fs::create_directories(reg / "me" / "questions" / "folder.md");

  const SnapshotPart part = snapshot_question_cards(reg);
  EXPECT_TRUE(part.listed);
  EXPECT_EQ(relative_keys(part, reg),
            (std::vector<std::string>{"me/questions/a.md", "me/questions/b.md", "work/questions/c.md"}));
  for (const auto& [path, time] : part.files) EXPECT_EQ(time, file_mtime_ns(path));

  // A missing folder gives the same empty file list as an empty one; `listed` is what tells them
  // apart.
  const SnapshotPart missing = snapshot_question_cards(dir.path() / "nowhere");
  EXPECT_FALSE(missing.listed);
  EXPECT_TRUE(missing.files.empty());
}

TEST(SnapshotBookkeeping, PeriodFoldersAndOneGroupingLevel) {
  testing::TempDir dir;
  const fs::path books = dir.path() / "bookkeeping";
  // "2026", "2026-05", "2026-Q3" and "2026-q4" count as periods. "26-05" and "2026-5" do not, so
  // they are taken for groups, and a run.md directly in a group is ignored. "acme/deeper/2026-03"
  // lies one level too deep. "2026-q4" has no run.md, yet its item is still found.
  for (const char* f :
       {"2026-05/run.md", "2026-05/items/receipt.md", "2026-05/items/scan.pdf", "2026-05/other.md",
        "2026/run.md", "2026-Q3/run.md", "2026-q4/items/a.md", "acme/2026-Q2/run.md",
        "acme/2026-Q2/items/b.md", "acme/notes/run.md", "acme/run.md", "books/2026-01/run.md",
        "acme/deeper/2026-03/run.md", "26-05/run.md", "2026-5/run.md", "ledger.md"})
    testing::write_file(books / f, "---\nkind: period_close_run\n---\n");

  const SnapshotPart part = snapshot_bookkeeping(books);
  EXPECT_TRUE(part.listed);
  EXPECT_EQ(relative_keys(part, books),
            (std::vector<std::string>{"2026-05/items/receipt.md", "2026-05/run.md", "2026-Q3/run.md",
                                      "2026-q4/items/a.md", "2026/run.md", "acme/2026-Q2/items/b.md",
                                      "acme/2026-Q2/run.md"}));
  EXPECT_FALSE(snapshot_bookkeeping(dir.path() / "none").listed);
}

TEST(FileMtimeNs, NanosecondsAndZeroWhenUnreadable) {
  testing::TempDir dir;
  const fs::path f = dir.path() / "a.md";
  testing::write_file(f, "x");
  const auto at = std::chrono::file_clock::from_sys(std::chrono::sys_time<std::chrono::nanoseconds>(
      std::chrono::seconds(1'700'000'000) + std::chrono::nanoseconds(123'456'789)));
  fs::last_write_time(f, at);
  // 1,700,000,000 seconds times 10^9, plus the 123,456,789 nanoseconds: no digit may be lost.
  EXPECT_EQ(file_mtime_ns(f), 1'700'000'000'123'456'789);
  EXPECT_EQ(file_mtime_ns(dir.path() / "gone.md"), 0);
}

TEST(CompareSnapshots, AddedModifiedAndRemoved) {
  const FileSnapshot before{{"/a", 1}, {"/b", 2}, {"/c", 3}};
  // "/a" is unchanged, "/b" has another time, "/c" is gone and "/d" is new. "/d" counts as added
  // even with time 0, because presence is looked up apart from the time.
  const FileSnapshot after{{"/a", 1}, {"/b", 5}, {"/d", 0}};
  const SnapshotChanges changes = compare_snapshots(before, after);
  EXPECT_EQ(changes.added_or_modified, (std::vector<fs::path>{"/b", "/d"}));
  EXPECT_EQ(changes.removed, (std::vector<fs::path>{"/c"}));
  EXPECT_TRUE(compare_snapshots(after, after).empty());
}

}  // namespace
}  // namespace tavrin::workers
