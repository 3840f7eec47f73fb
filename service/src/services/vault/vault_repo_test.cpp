#include "services/vault/vault_repo.h"

#include <git2.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include "base/log_capture.h"
#include "services/vault/git_util.h"
#include "services/vault/vault_test_support.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::services::vault {
namespace {

using namespace testing;

VaultRepo open_ok(const fs::path& root) {
  auto r = open_vault_repo(root);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
  return r ? std::move(*r) : VaultRepo{};
}

std::string commit_ok(const VaultRepo& repo, const std::string& message = "sync") {
  auto r = commit_local_changes(repo, message);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
  return r && *r ? **r : std::string();
}

// Files of the HEAD commit, one per line, as git lists them.
std::string head_files(const fs::path& root) {
  return git(root, {"ls-tree", "-r", "--name-only", "HEAD"});
}

TEST(VaultRepo, FreshFolderBecomesRepositoryWithFirstCommit) {
  TempDir tmp;
  auto root = tmp / "nested/vault";
  auto repo = open_ok(root);
  ASSERT_TRUE(repo.repo());
  EXPECT_TRUE(fs::is_directory(root / ".git"));

  write_file(root / "Notes/a.md", "alpha\n");
  write_file(root / "b.txt", "beta\n");
  std::string first = commit_ok(repo, "first");
  ASSERT_EQ(first.size(), 40u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(trimmed(git(root, {"rev-list", "--count", "HEAD"})), "1");  // no parent
  EXPECT_EQ(trimmed(git(root, {"log", "-1", "--format=%an|%s"})), "quobel daemon|first");
  EXPECT_EQ(head_files(root), "Notes/a.md\nb.txt\n");
  EXPECT_TRUE(list_changed_paths(repo)->empty());

  // Nothing changed: no commit, but the index file is still written.
  fs::remove(root / ".git/index");
  auto none = commit_local_changes(repo, "again");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  EXPECT_TRUE(fs::exists(root / ".git/index"));

  // Modifications and deletions of tracked files are staged too.
  write_file(root / "Notes/a.md", "alpha 2\n");
  fs::remove(root / "b.txt");
  auto changed = list_changed_paths(repo);
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ(*changed, (std::vector<std::string>{"Notes/a.md", "b.txt"}));
  std::string second = commit_ok(repo);
  EXPECT_EQ(trimmed(git(root, {"rev-parse", "HEAD~1"})), first);
  EXPECT_EQ(head_files(root), "Notes/a.md\n");

  auto between = changed_paths_between(repo, first, second);
  ASSERT_TRUE(between.has_value());
  EXPECT_EQ(*between, (std::vector<std::string>{"Notes/a.md", "b.txt"}));  // the deleted file's old path
  EXPECT_FALSE(changed_paths_between(repo, "not-an-id", second).has_value());
}

// A temporary file a killed write of this program left is never committed, whatever the vault's
// .gitignore says (peers and agents can change it); one an earlier version committed may still go.
TEST(VaultRepo, TemporariesOfThisProgramAreNeverCommitted) {
  TempDir tmp;
  auto root = tmp / "vault";
  write_file(root / "Notes/old.md.4242-0.tmp", "committed by an earlier version\n");
  git(root.parent_path(), {"init", "-q", root.string()});
  git(root, {"add", "-A"});
  git(root, {"commit", "-qm", "start"});
  auto repo = open_ok(root);
  write_file(root / ".gitignore", "# a peer's: nothing ignored\n");
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Notes/n.md.1f2e3d.app-tmp", false},
      {".claude/settings.json.4242-0.tmp", false},
      {"Notes/n.md.Ab12Cd.requeue-tmp", false},
      {"Notes/maps/acme/drafts/intro.md.review-tmp-4242-7", false},
      {"Notes/n.md.tmp", false},
      {"Notes/n.md.1f2e.tmp", false},
      {"Notes/a.json.tmp-write", false},
      // The person's own files that only look alike.
      {"Notes/plan.tmp", true},
      {"Notes/n.md.Ab12.requeue-tmp", true},
      {"Notes/notes.review-tmp-x", true},
      {"Notes/2024-01.tmp", true},
      {"Notes/app-tmp", true},
  };
  for (const auto& [name, _] : cases) write_file(root / name, "x\n");
  fs::remove(root / "Notes/old.md.4242-0.tmp");
  auto changed = list_changed_paths(repo);
  ASSERT_TRUE(changed);
  commit_ok(repo);
  const std::string files = head_files(root);
  for (const auto& [name, kept] : cases) {
    EXPECT_EQ(files.find(name + "\n") != std::string::npos, kept) << name;
    EXPECT_EQ(std::find(changed->begin(), changed->end(), name) != changed->end(), kept) << name;
  }
  EXPECT_THAT(files, Not(HasSubstr("Notes/old.md.4242-0.tmp"))) << "the old one's removal is committed";
}

TEST(VaultRepo, OpensAnExistingRepositoryOnlyAtItsRoot) {
  TempDir tmp;
  git(tmp.path(), {"init", "-q"});
  write_file(tmp / "x.md", "x\n");
  git(tmp.path(), {"add", "x.md"});
  git(tmp.path(), {"commit", "-qm", "user commit"});

  auto repo = open_ok(tmp.path());
  EXPECT_EQ(current_branch(repo), "main");
  // A sub-folder is not searched upwards: it gets a repository of its own.
  auto inner = open_ok(tmp / "sub");
  EXPECT_TRUE(fs::is_directory(tmp / "sub/.git"));

  auto bad = open_vault_repo("/dev/null/vault");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().outermost(), "cannot init a repository at /dev/null/vault");
  EXPECT_EQ(bad.error().messages().size(), 2u);
}

TEST(VaultRepo, CurrentBranchOfUnbornAndDetachedHeads) {
  TempDir tmp;
  auto repo = open_ok(tmp.path());
  git(tmp.path(), {"symbolic-ref", "HEAD", "refs/heads/main"});
  EXPECT_EQ(current_branch(repo), "main");
  write_file(tmp / "a.md", "a\n");
  std::string id = commit_ok(repo);
  EXPECT_EQ(current_branch(repo), "main");
  git(tmp.path(), {"checkout", "-q", "--detach", id});
  EXPECT_EQ(current_branch(repo), "HEAD");
}

TEST(VaultRepo, LfsFilesAreNeverStagedOrListed) {
  TempDir tmp;
  auto repo = open_ok(tmp.path());
  write_file(tmp / ".gitattributes", "*.bin filter=lfs diff=lfs merge=lfs -text\n");
  write_file(tmp / "big.bin", "binary payload");
  write_file(tmp / "Media/clip.bin", "more payload");
  write_file(tmp / "note.md", "note\n");

  auto listed = list_changed_paths(repo);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(*listed, (std::vector<std::string>{".gitattributes", "note.md"}));

  log::LogCapture logs;
  commit_ok(repo);
  EXPECT_EQ(head_files(tmp.path()), ".gitattributes\nnote.md\n");
  EXPECT_TRUE(
      logs.contains("INFO tavrin::services::vault_repo: vault-sync: left 2 LFS-tracked file(s) alone"));
}

// Makes a new file unreadable, commits twice, then a tracked one, and checks what was left out;
// returns 0 or the step that failed. Runs in a process that cannot read a file it made
// unreadable (not root).
int unreadable_scenario(const fs::path& root) {
  auto opened = open_vault_repo(root);
  if (!opened) return 1;
  VaultRepo repo = std::move(*opened);
  write_file(root / "held.md", "held\n");
  write_file(root / "ok.md", "ok\n");
  ::chmod((root / "held.md").c_str(), 0);
  log::LogCapture logs;
  auto first = commit_local_changes(repo, "first");
  if (!first || !*first) return 2;
  if (head_files(root) != "ok.md\n") return 3;
  write_file(root / "later.md", "later\n");
  auto second = commit_local_changes(repo, "second");
  if (!second || !*second) return 4;
  if (head_files(root) != "later.md\nok.md\n") return 5;

  // A tracked file that turns unreadable: libgit2 fails the whole staging on it, in the
  // system's class, which is io rather than a held lock.
  ::chmod((root / "ok.md").c_str(), 0);
  git_index* index = nullptr;
  if (git_repository_index(&index, repo.repo()) != 0) return 6;
  char star[] = "*";
  char* patterns[] = {star};
  git_strarray everything{patterns, 1};
  const int rc = git_index_add_all(index, &everything, GIT_INDEX_ADD_DEFAULT, nullptr, nullptr);
  const Error staging = git_last_error(rc);
  git_index_free(index);
  if (rc == 0 || !staging.is(ErrorKind::io)) return 7;

  // Status leaves it out as unchanged (the untracked held.md it lists, as git does); the commit
  // leaves it as it was committed and records the rest.
  write_file(root / "third.md", "third\n");
  auto changed = list_changed_paths(repo);
  if (!changed || *changed != std::vector<std::string>{"held.md", "third.md"}) return 14;
  auto third = commit_local_changes(repo, "third");
  if (!third || !*third) return 8;
  if (head_files(root) != "later.md\nok.md\nthird.md\n") return 9;
  if (git(root, {"show", "HEAD:ok.md"}) != "ok\n") return 10;
  write_file(root / "fourth.md", "fourth\n");
  auto fourth = commit_local_changes(repo, "fourth");
  if (!fourth || !*fourth) return 11;
  // The mark that kept it from being read stays out of the index file.
  if (git(root, {"ls-files", "-v", "ok.md"}) != "H ok.md\n") return 12;

  for (const char* name : {"held.md", "ok.md"}) {
    int warnings = 0;
    for (const auto& line : logs.lines())
      if (line.find("WARN tavrin::services::vault_repo: vault-sync: cannot read " + (root / name).string()) ==
          0)
        ++warnings;
    if (warnings != 1) return 13;
  }
  return 0;
}

TEST(VaultRepo, UnreadableFileIsSkippedAndLoggedOnce) {
  TempDir tmp;
  if (::geteuid() != 0) {
    EXPECT_EQ(unreadable_scenario(tmp.path()), 0);
    return;
  }
  // Root reads every file, so the scenario runs in a child that has dropped to "nobody".
  constexpr uid_t kNobody = 65534;
  fs::permissions(tmp.path().parent_path(), fs::perms::others_exec, fs::perm_options::add);
  ASSERT_EQ(::chown(tmp.path().c_str(), kNobody, kNobody), 0);
  // The user's own folders, where the service keeps its private files: outside the vault.
  TempDir home;
  ASSERT_EQ(::chown(home.path().c_str(), kNobody, kNobody), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    // libgit2 keeps the parent's (root's) configuration search paths; start it afresh.
    while (git_libgit2_shutdown() > 0) {
    }
    git_libgit2_init();
    ::_exit(unreadable_scenario(tmp.path()));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "cannot drop to the nobody user here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed step";
}

// A held .git/index.lock makes the commit fail as busy, so the sync worker can tell it from
// other failures without reading libgit2's wording; once the file goes the commit goes through.
TEST(VaultRepo, HeldIndexLockIsBusy) {
  TempDir tmp;
  auto root = tmp / "vault";
  auto repo = open_ok(root);
  write_file(root / "a.md", "alpha\n");
  write_file(root / ".git/index.lock", "");
  auto held = commit_local_changes(repo, "held");
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().kind(), ErrorKind::busy) << held.error().to_string();
  fs::remove(root / ".git/index.lock");
  EXPECT_EQ(commit_ok(repo).size(), 40u);
}

}  // namespace
}  // namespace tavrin::services::vault
