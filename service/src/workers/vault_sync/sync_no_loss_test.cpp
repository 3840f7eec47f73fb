// Sync over a bare remote and two clones with the git program: the cases where one machine's
// change could be lost or stop every later pass. Every version of every file must end in the
// work tree (possibly under "Sync conflicts/") and the repositories must stay sound.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "services/vault/remote.h"
#include "services/vault/vault_repo.h"
#include "services/vault/vault_test_support.h"
#include "workers/vault_sync/sync_pass.h"
#include "workers/vault_sync/sync_test_support.h"

namespace tavrin::workers::vault_sync {
namespace {

namespace fs = std::filesystem;

using services::vault::open_vault_repo;
using services::vault::testing::git;
using services::vault::testing::read_file;
using services::vault::testing::TempDir;
using services::vault::testing::trimmed;
using services::vault::testing::TwoMachines;
using services::vault::testing::write_file;
using testing::expect_fsck_clean;
using testing::files_holding;
using testing::sync;

using Files = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Long enough that an edit of one line still reads as a rename to git.
std::string note(const std::string& last) {
  return "---\ntitle: Trip\n---\nday one\nday two\nday three\nday four\nday five\n" + last + "\n";
}

void expect_synced(const VaultSyncSnapshot& s, const std::string& who) {
  EXPECT_FALSE(s.last_error) << who << ": " << s.last_error.value_or("");
  EXPECT_EQ(s.repo.ahead, 0u) << who;
  EXPECT_EQ(s.repo.behind, 0u) << who;
}

// Both machines changed the same note in ways git calls a rename conflict. The next syncs of
// both machines succeed, both end at the same commit, and every version is in both work trees.
struct RenameCase {
  const char* name;
  Files here, there;
  std::vector<std::string> versions;  // each must be somewhere in both work trees
};

TEST(VaultSyncNoLoss, RenameConflictsKeepEveryNameAndKeepSyncing) {
  const std::string base = note("base");
  const std::vector<RenameCase> cases = {
      {"renamed differently on each side",
       {{"Notes/a.md", std::nullopt}, {"Notes/here.md", note("edited here")}},
       {{"Notes/a.md", std::nullopt}, {"Notes/there.md", base}},
       {note("edited here"), base}},
      {"renamed here, deleted there",
       {{"Notes/a.md", std::nullopt}, {"Notes/here.md", note("edited here")}},
       {{"Notes/a.md", std::nullopt}},
       {note("edited here")}},
      {"deleted here, renamed there",
       {{"Notes/a.md", std::nullopt}},
       {{"Notes/a.md", std::nullopt}, {"Notes/there.md", note("edited there")}},
       {note("edited there")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TwoMachines m({{"Notes/a.md", base}, {"Notes/other.md", "other\n"}});
    TwoMachines::commit(m.there(), c.there);
    expect_synced(sync(m.there()), "there");
    TwoMachines::commit(m.here(), c.here);
    expect_synced(sync(m.here()), "here");
    expect_synced(sync(m.there()), "there again");
    // And the pass after that still works: a new edit travels.
    write_file(m.there() / "Notes/other.md", "other, later\n");
    expect_synced(sync(m.there()), "there, later");
    expect_synced(sync(m.here()), "here, later");
    EXPECT_EQ(read_file(m.here() / "Notes/other.md"), "other, later\n");
    for (const auto& v : c.versions) {
      EXPECT_FALSE(files_holding(m.here(), v).empty()) << v;
      EXPECT_FALSE(files_holding(m.there(), v).empty()) << v;
    }
    EXPECT_EQ(trimmed(git(m.here(), {"rev-parse", "HEAD"})), trimmed(git(m.there(), {"rev-parse", "HEAD"})));
    expect_fsck_clean(m.here());
    expect_fsck_clean(m.there());
  }
}

TEST(VaultSyncNoLoss, FirstPassPushesToANewEmptyRemote) {
  TempDir tmp;
  git(tmp.path(), {"init", "-q", "--bare", "remote.git"});
  git(tmp.path(), {"init", "-q", "vault"});
  const fs::path vault = tmp / "vault";
  git(vault, {"remote", "add", "origin", (tmp / "remote.git").string()});
  write_file(vault / "Notes/a.md", "first note\n");
  git(vault, {"add", "-A"});
  git(vault, {"commit", "-qm", "start"});

  expect_synced(sync(vault), "vault");
  EXPECT_EQ(trimmed(git(tmp / "remote.git", {"rev-parse", "main"})),
            trimmed(git(vault, {"rev-parse", "HEAD"})));
  expect_fsck_clean(tmp / "remote.git");
}

// A file on one machine and a folder of the same name on the other.
struct FileFolderCase {
  const char* name;
  Files start, here, there;
  std::vector<std::string> versions;
};

TEST(VaultSyncNoLoss, FileAndFolderOfOneNameKeepEveryNote) {
  const std::vector<FileFolderCase> cases = {
      {"file edited here, replaced by a folder there",
       {{"Notes/trip", "trip\n"}},
       {{"Notes/trip", "trip, edited here\n"}},
       {{"Notes/trip", std::nullopt}, {"Notes/trip/day1.md", "day 1\n"}, {"Notes/trip/day2.md", "day 2\n"}},
       {"trip, edited here\n", "day 1\n", "day 2\n"}},
      {"file replaced by a folder here, edited there",
       {{"Notes/trip", "trip\n"}},
       {{"Notes/trip", std::nullopt}, {"Notes/trip/day1.md", "day 1\n"}},
       {{"Notes/trip", "trip, edited there\n"}},
       {"trip, edited there\n", "day 1\n"}},
      {"file replaced by a folder there, something else edited here",
       {{"Notes/trip", "trip\n"}, {"Notes/b.md", "b\n"}},
       {{"Notes/b.md", "b here\n"}},
       {{"Notes/trip", std::nullopt}, {"Notes/trip/day1.md", "day 1\n"}},
       {"b here\n", "day 1\n"}},
      {"file added here, folder added there",
       {{"Notes/b.md", "b\n"}},
       {{"Notes/trip", "a file here\n"}},
       {{"Notes/trip/day1.md", "day 1\n"}, {"Notes/trip/day2.md", "day 2\n"}},
       {"a file here\n", "day 1\n", "day 2\n"}},
      {"folder added here, file added there",
       {{"Notes/b.md", "b\n"}},
       {{"Notes/trip/day1.md", "day 1\n"}},
       {{"Notes/trip", "a file there\n"}},
       {"a file there\n", "day 1\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TwoMachines m({{"README.md", "vault\n"}});
    TwoMachines::commit(m.there(), c.start);
    expect_synced(sync(m.there()), "there, start");
    expect_synced(sync(m.here()), "here, start");
    TwoMachines::commit(m.there(), c.there);
    expect_synced(sync(m.there()), "there");
    TwoMachines::commit(m.here(), c.here);
    expect_synced(sync(m.here()), "here");
    expect_synced(sync(m.there()), "there again");
    for (const auto& v : c.versions) {
      EXPECT_FALSE(files_holding(m.here(), v).empty()) << v;
      EXPECT_FALSE(files_holding(m.there(), v).empty()) << v;
    }
    expect_fsck_clean(m.here());
    expect_fsck_clean(m.there());
  }
}

// Media this machine keeps out of git, which the other machine started to track.
TEST(VaultSyncNoLoss, IgnoredLocalFileIsKeptBeforeAPullWritesOverIt) {
  for (bool diverged : {false, true}) {
    SCOPED_TRACE(diverged ? "merge" : "fast-forward");
    TwoMachines m({{".gitignore", "*.jpg\n"}, {"Notes/a.md", "a\n"}});
    write_file(m.here() / "Media/photo.jpg", "local bytes");
    TwoMachines::commit(m.there(), {{".gitignore", ""}, {"Media/photo.jpg", "remote bytes"}});
    expect_synced(sync(m.there()), "there");
    if (diverged) TwoMachines::commit(m.here(), {{"Notes/a.md", "a here\n"}});
    expect_synced(sync(m.here()), "here");
    EXPECT_EQ(read_file(m.here() / "Media/photo.jpg"), "remote bytes");
    EXPECT_EQ(files_holding(m.here(), "local bytes"),
              std::vector<std::string>{"Sync conflicts/Media/photo.jpg"});
    expect_fsck_clean(m.here());
  }
}

TEST(VaultSyncNoLoss, AdoptingKeepsAnIgnoredLocalFileAndIsNotBlockedByIdenticalOnes) {
  TwoMachines m(
      {{".gitignore", ".DS_Store\n"}, {"Notes/a.md", "remote\n"}, {"Media/photo.jpg", "remote bytes"}});
  TempDir fresh;
  git(fresh.path(), {"init", "-q"});
  git(fresh.path(), {"remote", "add", "origin", (m.there() / ".." / "remote.git").string()});
  // A fresh vault with commits off wrote the same .gitignore the remote has, and ignores media.
  write_file(fresh / ".gitignore", ".DS_Store\n");
  write_file(fresh / ".git/info/exclude", "*.jpg\n");
  write_file(fresh / "Media/photo.jpg", "local bytes");
  SyncEnv commit_off{.read_flags =
                         [] {
                           return std::optional<SyncFlags>(SyncFlags{false, true});
                         },
                     .emit = {}};
  auto s = sync(fresh.path(), commit_off);
  EXPECT_FALSE(s.last_error) << s.last_error.value_or("");
  EXPECT_EQ(trimmed(git(fresh.path(), {"rev-parse", "HEAD"})),
            trimmed(git(m.there(), {"rev-parse", "HEAD"})));
  EXPECT_EQ(read_file(fresh / ".gitignore"), ".DS_Store\n");
  EXPECT_EQ(read_file(fresh / "Notes/a.md"), "remote\n");
  EXPECT_EQ(read_file(fresh / "Media/photo.jpg"), "remote bytes");
  EXPECT_EQ(files_holding(fresh.path(), "local bytes"),
            std::vector<std::string>{"Sync conflicts/Media/photo.jpg"});
  expect_fsck_clean(fresh.path());
}

}  // namespace
}  // namespace tavrin::workers::vault_sync
