/*
 * Runs the atomic writers against real files and compares contents, permission bits and folder
 * listings afterwards. Each test works in its own temporary folder, so a listing that holds
 * exactly the expected names also shows that no temporary sibling stayed behind. Rename failures
 * come either from an injected rename step, which records the time of its calls so that the pauses
 * can be measured, or from a directory standing where the file should go. The blocking,
 * asynchronous and staged forms are held to the same outcome: after a failure the target is as it
 * was.
 */
#include "utils/files/atomic_write.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>
#include <vector>

#include "testing/files.h"
#include "testing/temp_dir.h"
#include "testing/temporaries.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"

using ::testing::HasSubstr;

namespace fs = std::filesystem;
using tavrin::testing::read_file;
using tavrin::testing::TempDir;
using tavrin::testing::write_file;

namespace tavrin::utils {
namespace {

using Clock = std::chrono::steady_clock;

// Lists one level only and includes dot-files. The sort is needed because directory iteration has
// no defined order, while callers compare against a fixed list. A temporary left beside its target
// appears as an extra name, but one in a sub-folder shows only when that folder is listed itself.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A rename that fails `failures` times, then renames for real; records when it was called.
struct FlakyRename {
  // Any value of 5 or more outlasts every attempt, so 100 means "fails for good"; 2 lets the third
  // attempt through.
  int failures;
  // Shared because the struct is copied when it is turned into a RenameFn: the copies append to
  // the same vector, so the test can read the calls from its own object. It also lets the const
  // call operator record.
  std::shared_ptr<std::vector<Clock::time_point>> calls = std::make_shared<std::vector<Clock::time_point>>();
  Result<void> operator()(int dir_fd, const std::string& from, const std::string& to) const {
    calls->push_back(Clock::now());
    // The current call is already counted here. With failures = 2 the sizes 1 and 2 fail, and size
    // 3 goes on to the real rename.
    if (static_cast<int>(calls->size()) <= failures) return fail("Permission denied (os error 13)");
    return detail::rename_file(dir_fd, from, to);
  }
};

// Checks that the pause before call i+1 lasted 60 * i ms, with up to 150 ms of slack for a busy
// machine: the first gap must lie in 60 to 209 ms, the fourth in 240 to 389 ms. With fewer than
// two calls nothing is checked, so callers also compare the number of calls.
void expect_pauses(const std::vector<Clock::time_point>& calls) {
  for (size_t i = 1; i < calls.size(); ++i) {
    auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(calls[i] - calls[i - 1]);
    EXPECT_GE(gap.count(), 60 * static_cast<long>(i)) << "pause after attempt " << i;
    EXPECT_LT(gap.count(), 60 * static_cast<long>(i) + 150) << "pause after attempt " << i;
  }
}

TEST(AtomicWrite, WritesTargetsOfEveryShape) {
  TempDir dir;
  // Missing folder chains, no extension, dot-files, several dots, empty contents.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/b/c/report.md", "# Report\n"}, {"notes", "plain"}, {".settings", "x=1"},
      {"archive.tar.gz", "zz"},          {"empty.md", ""},
  };
  for (const auto& [name, contents] : cases) {
    ASSERT_TRUE(atomic_write_file_blocking(dir / name, contents)) << name;
    EXPECT_EQ(read_file(dir / name), contents) << name;
  }
  // The dot sorts before the letters, so ".settings" comes first. Of the nested target only its
  // top folder "a" appears at this level.
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{".settings", "a", "archive.tar.gz", "empty.md", "notes"}));
}

TEST(AtomicWrite, ReplacesExistingFileWithUsualPermissions) {
  TempDir dir;
  write_file(dir / "n.md", "old");
  ASSERT_TRUE(atomic_write_file_blocking(dir / "n.md", "new"));
  EXPECT_EQ(read_file(dir / "n.md"), "new");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "n.md").c_str(), &st), 0);
  // The umask can be read only by setting it, so it is put to 0 and restored at once. It belongs
  // to the whole process: a file created by another thread in between would get unmasked bits.
  // With a umask of 022 the expected mode is 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(AtomicRewrite, KeepsTheModeExactlyAndFollowsLinks) {
  TempDir dir;
  auto mode_of = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // The mask is wider than 0777 so that a stray set-user-ID, set-group-ID or sticky bit would
    // fail the comparison too.
    return st.st_mode & 07777;
  };
  // Modes the umask would change (0666, 0664) and ones it keeps.
  for (unsigned mode : {0600u, 0640u, 0664u, 0666u, 0444u}) {
    SCOPED_TRACE(mode);
    const fs::path note = dir / "n.md";
    write_file(note, "old");
    // chmod ignores the umask, so the starting mode is exact. For 0666 under a umask of 022, a
    // rewrite that let the umask apply would end at 0644 and be noticed. The 0444 case works
    // because a rename needs write permission on the folder, not on the file it replaces.
    ASSERT_EQ(::chmod(note.c_str(), mode), 0);
    ASSERT_TRUE(atomic_rewrite_file_blocking(note, "new"));
    EXPECT_EQ(read_file(note), "new");
    EXPECT_EQ(mode_of(note), mode);
    // Each mode then starts from a newly made file, and "n.md" is absent from the listing at the
    // end.
    fs::remove(note);
  }
  // A linked note keeps its link; the target gets the text.
  write_file(dir / "real.md", "old");
  // The link text is relative, so it resolves against the link's own folder and points to the
  // "real.md" beside it.
  fs::create_symlink("real.md", dir / "link.md");
  ASSERT_TRUE(atomic_rewrite_file_blocking(dir / "link.md", "new"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.md"));
  EXPECT_EQ(read_file(dir / "real.md"), "new");
  // A missing file is simply written.
  ASSERT_TRUE(atomic_rewrite_file_blocking(dir / "fresh.md", "x"));
  EXPECT_EQ(read_file(dir / "fresh.md"), "x");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"fresh.md", "link.md", "real.md"}));
}

TEST(AtomicWrite, NeverTouchesSiblingsThatShareTheStem) {
  TempDir dir;
  // A user's own report.tmp, and two targets that differ only in extension written at once.
  write_file(dir / "report.tmp", "mine");
  // Both threads write targets with the stem "report", 200 times each. A temporary named after the
  // stem alone would collide between them or overwrite the user's "report.tmp". A failed ASSERT
  // inside the lambda ends only that thread's loop; the joins and the checks below still run.
  std::thread a([&] {
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(atomic_write_file_blocking(dir / "report.md", "md"));
  });
  std::thread b([&] {
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(atomic_write_file_blocking(dir / "report.json", "{}"));
  });
  a.join();
  b.join();
  EXPECT_EQ(read_file(dir / "report.tmp"), "mine");
  EXPECT_EQ(read_file(dir / "report.md"), "md");
  EXPECT_EQ(read_file(dir / "report.json"), "{}");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"report.json", "report.md", "report.tmp"}));
}

// The table pairs each name with whether the sweep should take it. The refused names sit close to
// the accepted patterns: "archive.tar.tmp" has no ".md" before its suffix, and "backup" in
// "n.md.backup.tmp" is not hexadecimal.
TEST(AtomicWrite, TheSweepRemovesLeftOverTemporariesOnly) {
  TempDir dir;
  const std::vector<std::pair<std::string, bool>> names = {
      {"Notes/a.md." + std::string("1f2e") + std::string(kTemporarySuffix), true},
      {temporary_name_for("data.json"), true},
      {"Notes/x/01.md.tmp", true},           // an earlier month save
      {"Notes/x/n.md.3fa9c0012.tmp", true},  // an earlier note rewrite
      {"Registry/2024-03-05.tmp-write", true},
      {"Notes/report.tmp", false},  // the user's own
      {"Notes/n.md", false},
      {"Notes/archive.tar.tmp", false},
      {"Notes/n.md.backup.tmp", false},
      {".git/objects/x.md.tmp", false},  // git's own folder is not entered
  };
  for (const auto& [name, _] : names) write_file(dir / name, "x");
  // The link's name has the suffix of a temporary, but it points to the user's note. The sweep
  // must take neither the link nor the note.
  fs::create_symlink(dir / "Notes" / "n.md", dir / "Notes" / ("link" + std::string(kTemporarySuffix)));
  // Five is the number of entries marked true above; the link is not counted.
  EXPECT_EQ(sweep_temporary_files(dir.path()), 5u);
  for (const auto& [name, swept] : names) EXPECT_EQ(fs::exists(dir / name), !swept) << name;
  // Asked of the link itself, since fs::exists would follow it and answer for "n.md".
  EXPECT_TRUE(fs::is_symlink(dir / "Notes" / ("link" + std::string(kTemporarySuffix))));
}

// The check the writers' tests use for "no temporary left behind" can fail: a writer made to
// leave its temporary is caught, in a sub-folder too, and a clean write leaves the list empty.
TEST(LeftOverTemporaries, AWriterThatLeavesItsTemporaryIsCaught) {
  TempDir dir;
  ASSERT_TRUE(atomic_write_file_blocking(dir / "Notes" / "a.md", "one"));
  EXPECT_EQ(tavrin::testing::left_over_temporaries(dir.path()), std::vector<std::string>{});
  {
    tavrin::testing::LeaveTemporariesBehind leave;
    ASSERT_TRUE(atomic_write_file_blocking(dir / "Notes" / "a.md", "two"));
    ASSERT_TRUE(atomic_rewrite_file_blocking(dir / "b.json", "{}"));
  }
  // Leaving the temporary does not cost the write: the target still has the new text.
  EXPECT_EQ(read_file(dir / "Notes" / "a.md"), "two");
  const auto left = tavrin::testing::left_over_temporaries(dir.path());
  // Fatal on a mismatch, because the next lines index both entries.
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(left[0].starts_with("Notes/a.md.")) << left[0];
  EXPECT_TRUE(left[1].starts_with("b.json.")) << left[1];
  write_file(dir / ".git" / "c.md.tmp", "git's own folder is not entered");
  write_file(dir / "Notes" / "old.md.tmp", "an earlier version's form");
  // The two from the writers plus "old.md.tmp" make three; the one under ".git" is not counted.
  EXPECT_EQ(tavrin::testing::left_over_temporaries(dir.path()).size(), 3u);
}

TEST(AtomicWrite, FailingRenameIsRetriedWithPausesAndLeavesTargetIntact) {
  TempDir dir;
  write_file(dir / "held.md", "original");
  FlakyRename rename{100};
  auto started = Clock::now();
  auto r = detail::atomic_write_file_blocking_with(dir / "held.md", "new", 0666, rename);
  auto elapsed = Clock::now() - started;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(),
            "could not replace " + (dir / "held.md").string() +
                " after 5 attempts; the original is unchanged: Permission denied (os error 13)");
  EXPECT_EQ(rename.calls->size(), 5u);
  expect_pauses(*rename.calls);
  // The pauses add up to 60 + 120 + 180 + 240 = 600 ms; none follows the fifth attempt.
  EXPECT_GE(elapsed, std::chrono::milliseconds(600));
  EXPECT_EQ(read_file(dir / "held.md"), "original");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"held.md"});
}

TEST(AtomicWrite, RealRenameFailureOverADirectory) {
  TempDir dir;
  // A file cannot be renamed over a directory, whoever runs the test, so the real rename step
  // fails on all five attempts. The inner folder shows afterwards that the directory was not
  // cleared to make room.
  fs::create_directories(dir / "target.md" / "inside");
  auto r = atomic_write_file_blocking(dir / "target.md", "x");
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().to_string(), HasSubstr("after 5 attempts"));
  EXPECT_TRUE(fs::is_directory(dir / "target.md" / "inside"));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target.md"});
}

TEST(StagedWrites, FilesAppearOnlyOnCommitKeepTheirModeAndAFailedOneKeepsItsOldContents) {
  TempDir dir;
  write_file(dir / "a" / "data.json", "old a");
  ::chmod((dir / "a" / "data.json").c_str(), 0640);
  fs::create_directories(dir / "blocked.json" / "inside");  // a folder where the file should go
  {
    StagedWrites staged;
    ASSERT_TRUE(staged.stage(dir / "a" / "data.json", "new a"));
    ASSERT_TRUE(staged.stage(dir / "b" / "data.json", "new b"));
    // Staging succeeds although a directory holds the name: only the sibling is written here, and
    // the conflict first shows at the rename in commit().
    ASSERT_TRUE(staged.stage(dir / "blocked.json", "never"));
    // Nothing is in place before the commit: readers still see the old file, or none.
    EXPECT_EQ(read_file(dir / "a" / "data.json"), "old a");
    EXPECT_FALSE(fs::exists(dir / "b" / "data.json"));
    const auto failed = staged.commit();
    // Only the blocked file is reported; the failure does not undo or prevent the other two.
    // Fatal, since the entry is indexed next.
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].first, dir / "blocked.json");
    EXPECT_THAT(failed[0].second.to_string(), HasSubstr("after 5 attempts"));
  }
  EXPECT_EQ(read_file(dir / "a" / "data.json"), "new a");
  // The three bits are 0640, the mode set before staging, so the commit carried it over to the new
  // file.
  EXPECT_EQ(fs::status(dir / "a" / "data.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(read_file(dir / "b" / "data.json"), "new b");
  EXPECT_TRUE(fs::is_directory(dir / "blocked.json" / "inside"));
  // Siblings lie beside their targets, so the sub-folder is listed separately from the top one.
  EXPECT_EQ(names_in(dir / "a"), std::vector<std::string>{"data.json"});
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a", "b", "blocked.json"}));
}

TEST(StagedWrites, WhatIsNeverCommittedLeavesNothingBehind) {
  TempDir dir;
  write_file(dir / "n.json", "old");
  {
    StagedWrites staged;
    ASSERT_TRUE(staged.stage(dir / "n.json", "new"));
    // Shows that the sibling really existed, so its absence after the block is the destructor's
    // work.
    EXPECT_EQ(names_in(dir.path()).size(), 2u);  // the file and its sibling
  }
  EXPECT_EQ(read_file(dir / "n.json"), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"n.json"});
}

TEST(AtomicWrite, BrieflyHeldTargetSucceedsOnALaterAttempt) {
  TempDir dir;
  FlakyRename rename{2};
  ASSERT_TRUE(detail::atomic_write_file_blocking_with(dir / "n.md", "new", 0666, rename));
  // Two failures and one success; the retries stop as soon as a rename works, after pauses of 60
  // and 120 ms.
  EXPECT_EQ(rename.calls->size(), 3u);
  EXPECT_EQ(read_file(dir / "n.md"), "new");
}

TEST(AtomicWrite, ErrorsNameTheStepThatFailed) {
  TempDir dir;
  write_file(dir / "file", "x");
  // "file" is a regular file, so no folder can be made below it and the write stops before any
  // temporary exists.
  auto parent = atomic_write_file_blocking(dir / "file" / "sub" / "n.md", "x");
  ASSERT_FALSE(parent);
  EXPECT_EQ(parent.error().outermost(), "Failed to create parent directory");

  fs::create_directories(dir / "ro");
  // The folder can be listed and entered, but no entry can be created in it. It already exists, so
  // the parent step passes and creating the temporary is what fails.
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  if (::geteuid() != 0) {  // root writes anyway
    auto temp = atomic_write_file_blocking(dir / "ro" / "n.md", "x");
    ASSERT_FALSE(temp);
    EXPECT_EQ(temp.error().outermost(), "Failed to write to temporary file");
  }
  fs::permissions(dir / "ro", fs::perms::owner_all);
}

// A name longer than the file system allows never fits however long one waits: the write fails
// at once, saying so, and leaves nothing behind; both forms.
TEST(AtomicWrite, ANameTooLongFailsAtOnceNamingTheCause) {
  TempDir dir;
  Runtime rt(2);
  // 300 letters plus ".md" give the 303 bytes named in the message.
  const fs::path target = dir / (std::string(300, 'n') + ".md");
  const std::string said = "could not write " + target.string() +
                           ": its name, 303 bytes long, is longer than the file system allows: File name "
                           "too long (os error 36)";
  const auto started = Clock::now();
  auto blocking = atomic_write_file_blocking(target, "x");
  ASSERT_FALSE(blocking);
  EXPECT_EQ(blocking.error().to_string(), said);
  EXPECT_TRUE(blocking.error().is(ErrorKind::invalid_input));
  auto async = block_on(rt, atomic_write_file(target, "x"));
  ASSERT_FALSE(async);
  EXPECT_EQ(async.error().to_string(), said);
  // One exhausted round of retries pauses for 600 ms, so two take at least 1200 ms; staying below
  // that rules out that both calls waited through all their pauses.
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(1200));  // the pauses of retrying both
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

TEST(WriteIfChanged, SkipsIdenticalBytesOnly) {
  TempDir dir;
  const auto p = dir / "n.md";
  // False is a successful answer here, meaning "written"; true means the file was left alone.
  EXPECT_EQ(write_if_changed_blocking(p, "hello"), false);  // missing file: written
  // An hour back, so that a rewrite would show in the time without waiting on the clock.
  const auto before = fs::last_write_time(p) - std::chrono::hours(1);
  fs::last_write_time(p, before);
  EXPECT_EQ(write_if_changed_blocking(p, "hello"), true);
  // The time still being an hour back proves that no new file was renamed into place, which equal
  // contents alone would not show.
  EXPECT_EQ(fs::last_write_time(p), before);
  EXPECT_EQ(write_if_changed_blocking(p, "hello!"), false);
  EXPECT_EQ(read_file(p), "hello!");

  // Bytes that are not UTF-8 are always rewritten, even when identical.
  const std::string latin1 = "caf\xe9";
  // In UTF-8 the byte e9 opens a three-byte sequence, and nothing follows it here, so the text is
  // invalid. The file holds the same bytes before the call, so only the encoding can cause the
  // rewrite.
  write_file(p, latin1);
  EXPECT_EQ(write_if_changed_blocking(p, latin1), false);
}

TEST(AtomicWriteAsync, WritesRetriesAndCompares) {
  TempDir dir;
  Runtime rt(2);
  auto written = block_on(rt, atomic_write_file(dir / "x" / "n.md", "one"));
  ASSERT_TRUE(written);
  EXPECT_EQ(read_file(dir / "x" / "n.md"), "one");

  EXPECT_EQ(block_on(rt, write_if_changed(dir / "x" / "n.md", "one")), true);
  EXPECT_EQ(block_on(rt, write_if_changed(dir / "x" / "n.md", "two")), false);

  FlakyRename rename{100};
  auto failed = block_on(rt, detail::atomic_write_file_with(dir / "x" / "n.md", "three", rename));
  ASSERT_FALSE(failed);
  EXPECT_EQ(rename.calls->size(), 5u);
  // The asynchronous form waits on timers instead of blocking, but must keep the same pauses.
  expect_pauses(*rename.calls);
  // "two" comes from the last write that succeeded; the five failed renames left it in place.
  EXPECT_EQ(read_file(dir / "x" / "n.md"), "two");
  EXPECT_EQ(names_in(dir / "x"), std::vector<std::string>{"n.md"});
}

}  // namespace
}  // namespace tavrin::utils
