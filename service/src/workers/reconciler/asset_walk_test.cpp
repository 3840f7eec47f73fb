#include "workers/reconciler/asset_walk.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/log_lines.h"
#include "testing/temp_dir.h"

namespace tavrin::workers::reconciler {
namespace {

namespace fs = std::filesystem;

// The notes a walk handed on, relative to the kind folder, sorted.
struct Visits {
  fs::path kind;
  std::vector<std::string> notes;
  // The returned function points back to this object, which must stay in place until the walk is
  // over. Without an outcome each note succeeds.
  AssetNoteCheck check(std::function<Result<>(const fs::path&)> outcome = {}) {
    return [this, outcome](const fs::path& note, SweepContext&) -> Result<> {
      notes.push_back(fs::relative(note, kind).string());
      return outcome ? outcome(note) : Result<>{};
    };
  }
  // Directory iteration has no fixed order, so the notes are compared sorted.
  std::vector<std::string> sorted() const {
    auto out = notes;
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(ReconcileAssetFolderTest, FindsNotesTwoToFourLevelsDownAndNowhereElse) {
  testing::TempDir dir;
  const auto kind = dir.path() / "voice";
  // Around the three valid depths lie the near misses: x.md is one level down, a/b/c/d/x.md five,
  // and the others have an extension that is not exactly ".md".
  for (const char* note : {"x.md", "a/x.md", "a/b/x.md", "a/b/c/x.md", "a/b/c/d/x.md", "a/x.MD", "a/x.md.txt",
                           "a/b/c/y.txt", "elsewhere/n/x.md", "elsewhere/x.md"})
    testing::write_file(kind / note, "---\nstatus: done\n---\n");
  // Moved out of the kind folder, so its notes can be reached only through the two links made
  // next.
  fs::rename(kind / "elsewhere", dir.path() / "elsewhere");
  // If links were followed, link/x.md and link/n/x.md would lie at valid depths and appear in the
  // result, as would a/link/x.md through the second link.
  fs::create_directory_symlink(dir.path() / "elsewhere", kind / "link");
  fs::create_directory_symlink(dir.path() / "elsewhere", kind / "a" / "link");

  SweepCounters counters;
  SweepContext context{counters, {}, false, std::nullopt, std::nullopt};
  Visits visits{kind, {}};
  auto ok = reconcile_asset_folder(kind, context, visits.check());
  ASSERT_TRUE(ok) << ok.error().to_string();
  EXPECT_EQ(visits.sorted(), (std::vector<std::string>{"a/b/c/x.md", "a/b/x.md", "a/x.md"}));
  EXPECT_EQ(counters, (SweepCounters{3, 0, 0, 0, 0, 0}));

  // Without a check the notes are still found and counted.
  SweepCounters counted;
  SweepContext bare{counted, {}, false, std::nullopt, std::nullopt};
  ASSERT_TRUE(reconcile_asset_folder(kind, bare, {}));
  EXPECT_EQ(counted.checked, 3u);
}

TEST(ReconcileAssetFolderTest, AMissingKindFolderIsNoWork) {
  testing::TempDir dir;
  SweepCounters counters;
  SweepContext context{counters, {}, true, std::nullopt, std::nullopt};
  Visits visits{dir.path() / "photos", {}};
  EXPECT_TRUE(reconcile_asset_folder(dir.path() / "photos", context, visits.check()));
  EXPECT_EQ(counters, SweepCounters{});
  EXPECT_TRUE(visits.notes.empty());
}

TEST(ReconcileAssetFolderTest, AFailedNoteIsLoggedCountedAndPassed) {
  testing::TempDir dir;
  const auto kind = dir.path() / "voice";
  for (const char* note : {"2024/a.md", "2024/b.md", "2024/06/c.md"}) testing::write_file(kind / note, "");
  // Set up before the walk so that it sees the warning for the failed note.
  testing::LogLines warnings("tavrin::workers::reconciler", log::Level::warn);
  SweepCounters counters;
  SweepContext context{counters, {}, true, fs::path("/recordings"), std::nullopt};
  Visits visits{kind, {}};
  std::vector<std::string> seen_context;
  auto ok =
      reconcile_asset_folder(kind, context, [&](const fs::path& note, SweepContext& handed) -> Result<> {
        seen_context.push_back(fmt::format("{} {}", handed.full_sweep, handed.recordings_dir->string()));
        // The check must get the caller's own counters, not a copy, or what it counts would be
        // lost.
        EXPECT_EQ(&handed.counters, &counters);
        // Raised before the failure is returned, so the failing note counts too and the total is
        // 3.
        ++handed.counters.reset;
        if (note.filename() != "b.md") return {};
        return fail(Error("disk on fire").context("Failed to read note"));
      });
  ASSERT_TRUE(ok) << ok.error().to_string();
  EXPECT_EQ(counters.checked, 3u);
  EXPECT_EQ(counters.reset, 3u);  // the walk went on past the failure
  EXPECT_EQ(seen_context, std::vector<std::string>(3, "true /recordings"));
  // The error text puts the added context before the cause, and the walk puts the note's path
  // before both.
  EXPECT_EQ(warnings.lines(),
            std::vector<std::string>{"Failed to reconcile asset " + (kind / "2024/b.md").string() +
                                     ": Failed to read note: disk on fire"});
}

// Runs `body` as the user "nobody" in a child process when this test runs as root, so that folder
// permissions bind; the text it gives comes back.
std::string run_unprivileged(const std::function<std::string()>& body) {
  // Root passes permission checks, so a locked folder would still list for it. Any other user can
  // run the body directly.
  if (::geteuid() != 0) return body();
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  // The child leaves through _exit, so the test's destructors do not run there and the temporary
  // folder stays for the parent.
  if (child == 0) {
    ::close(fds[0]);
    // The group is changed first, since after giving up the root user the process may no longer
    // change it.
    std::string out = ::setgid(65534) == 0 && ::setuid(65534) == 0 ? body() : "could not drop privileges";
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[512];
  // Reads until end of file, which comes only because the parent has closed its own write end.
  // Reading before waiting also keeps a child with more output than the pipe holds from blocking
  // for good.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return out;
}

TEST(ReconcileAssetFolderTest, AFolderThatCannotBeListedEndsTheWalk) {
  testing::TempDir dir;
  // The unprivileged user must be able to pass through the temporary folder, or the walk would
  // fail before it reached the locked one.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const auto kind = dir.path() / "voice";
  for (const char* note : {"a/locked/x.md", "b/x.md", "c/x.md", "d/e/x.md"})
    testing::write_file(kind / note, "");
  fs::permissions(kind / "a/locked", fs::perms::none);
  // The outcome comes back as text because a forked child's memory is not shared with the parent.
  // It holds no counts, since how many siblings were visited first depends on listing order.
  const std::string outcome = run_unprivileged([&] {
    SweepCounters counters;
    SweepContext context{counters, {}, false, std::nullopt, std::nullopt};
    auto ok = reconcile_asset_folder(kind, context, {});
    return ok ? "success" : ok.error().to_string();
  });
  // Restored before the comparison so that the folder can be removed even when the test fails.
  fs::permissions(kind / "a/locked", fs::perms::owner_all);
  EXPECT_EQ(outcome, "Failed to list " + (kind / "a/locked").string() + ": Permission denied");
}

}  // namespace
}  // namespace tavrin::workers::reconciler
