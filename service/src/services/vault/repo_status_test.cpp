/*
 * Checks read_repo_status against real repositories that the git program builds in temporary
 * folders, and then the JSON form of VaultRepoStatus. The repository tests change something with
 * git, read the status again and compare the fields, so they also show that a VaultRepo already
 * open notices changes made from outside. The JSON test needs no repository.
 */
#include "services/vault/repo_status.h"

#include "codec/json_read.h"
#include "codec/json_write.h"

#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/vault/vault_repo.h"
#include "services/vault/vault_test_support.h"

using ::testing::HasSubstr;

namespace tavrin::services::vault {
namespace {

using namespace testing;

// Reads the status and records a test failure if that fails. The default value it then returns
// lets the test run on instead of reading an absent result.
VaultRepoStatus status_of(const VaultRepo& repo) {
  auto s = read_repo_status(repo);
  EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().to_string());
  return s ? *s : VaultRepoStatus{};
}

void commit_file(const fs::path& dir, const std::string& name, const std::string& text) {
  write_file(dir / name, text);
  git(dir, {"add", name});
  git(dir, {"commit", "-qm", "edit " + name});
}

// HEAD is pointed at main by hand, so the expected branch does not depend on the machine's default
// branch name. The two untracked files count as 2, which shows that a file in a new folder is
// counted by its own path. There is no commit yet, so head is absent.
TEST(RepoStatus, FreshRepositoryWithoutRemote) {
  TempDir tmp;
  auto repo = std::move(*open_vault_repo(tmp.path()));
  git(tmp.path(), {"symbolic-ref", "HEAD", "refs/heads/main"});
  write_file(tmp / "a.md", "a\n");
  write_file(tmp / "dir/b.md", "b\n");
  auto s = status_of(repo);
  EXPECT_EQ(s, (VaultRepoStatus{"main", std::nullopt, 2, 0, 0, 0, std::nullopt}));
}

TEST(RepoStatus, AheadAndBehindTheRemoteCopy) {
  TempDir tmp;
  git(tmp.path(), {"init", "-q", "--bare", "remote.git"});
  git(tmp.path(), {"clone", "-q", "remote.git", "one"});
  git(tmp.path(), {"clone", "-q", "remote.git", "two"});
  commit_file(tmp / "one", "a.md", "a\n");
  git(tmp / "one", {"push", "-q", "origin", "HEAD:main"});
  git(tmp / "two", {"pull", "-q", "origin", "main"});
  commit_file(tmp / "one", "b.md", "b\n");
  git(tmp / "one", {"push", "-q", "origin", "HEAD:main"});
  // Clone two now has two commits of its own (c.md and d.md) and lacks one of the remote's (b.md),
  // hence 2 ahead and 1 behind. The fetch moves only the remote-tracking reference, so the branch
  // itself stays diverged.
  commit_file(tmp / "two", "c.md", "c\n");
  commit_file(tmp / "two", "d.md", "d\n");
  git(tmp / "two", {"fetch", "-q", "origin"});

  auto repo = std::move(*open_vault_repo(tmp / "two"));
  auto s = status_of(repo);
  EXPECT_EQ(s.branch, "main");
  EXPECT_EQ(s.remote_url, (tmp / "remote.git").string());
  EXPECT_EQ(s.ahead, 2u);
  EXPECT_EQ(s.behind, 1u);
  EXPECT_EQ(s.head, trimmed(git(tmp / "two", {"rev-parse", "HEAD"})));
  EXPECT_EQ(s.dirty, 0u);

  // A branch never pushed has no remote-tracking copy: 0 and 0, not its own commit count.
  git(tmp / "two", {"checkout", "-q", "-b", "local-only"});
  s = status_of(repo);
  EXPECT_EQ(s.branch, "local-only");
  EXPECT_EQ(s.ahead, 0u);
  EXPECT_EQ(s.behind, 0u);
}

// The remote's address is read once per version of the configuration: each change of it shows
// at the next read, and reading it again and again keeps the process's size (a lookup of its
// own leaked about 100 KB in libgit2 each time).
TEST(RepoStatus, RemoteAddressFollowsTheConfigurationAndReadingItCostsNoMemory) {
  TempDir tmp;
  auto repo = std::move(*open_vault_repo(tmp.path()));
  EXPECT_EQ(status_of(repo).remote_url, std::nullopt);
  git(tmp.path(), {"remote", "add", "origin", "https://example.org/one.git"});
  EXPECT_EQ(status_of(repo).remote_url, "https://example.org/one.git");
  git(tmp.path(), {"remote", "set-url", "origin", "https://example.org/two.git"});
  EXPECT_EQ(status_of(repo).remote_url, "https://example.org/two.git");
  // insteadOf swaps the matching start of the address, so the status shows the address git would
  // really use and not the text stored for the remote.
  git(tmp.path(), {"config", "url.https://mirror.example/.insteadOf", "https://example.org/"});
  EXPECT_EQ(status_of(repo).remote_url, "https://mirror.example/two.git");

  // The process's resident size in KiB. substr(6) skips the label "VmRSS:" and stol skips the
  // blanks after it. Without /proc the result is 0 both times, so the growth check passes.
  const auto resident_kib = [] {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return 0L;
  };
  // Taken after the first reads, so that memory set up once is not counted as growth. A leak of
  // 100 KB a read would add about 40 MB over 400 reads, far above the limit of 8 MiB.
  const long before = resident_kib();
  for (int i = 0; i < 400; ++i) ASSERT_EQ(status_of(repo).remote_url, "https://mirror.example/two.git");
  EXPECT_LT(resident_kib() - before, 8 * 1024) << "KiB grown over 400 reads";

  git(tmp.path(), {"remote", "remove", "origin"});
  EXPECT_EQ(status_of(repo).remote_url, std::nullopt);
}

// Both branches change a.bin from the same base, so the merge stops with one conflict. Its path
// matches the LFS attribute and leaves dirty at 0, until the ordinary note.md raises it to 1.
TEST(RepoStatus, LfsPathsCountAsConflictsButNotAsChanges) {
  TempDir tmp;
  git(tmp.path(), {"init", "-q"});
  commit_file(tmp.path(), ".gitattributes", "*.bin filter=lfs\n");
  commit_file(tmp.path(), "a.bin", "base\n");
  git(tmp.path(), {"checkout", "-q", "-b", "side"});
  commit_file(tmp.path(), "a.bin", "side\n");
  git(tmp.path(), {"checkout", "-q", "main"});
  commit_file(tmp.path(), "a.bin", "main\n");
  platform::ChildSpec merge;
  // Its own identity, so the merge stops on the conflict and not on a machine without one.
  merge.argv = {
      "git",   "-C",  tmp.path().string(), "-c", "user.name=Tester", "-c", "user.email=tester@example.org",
      "merge", "side"};
  auto merged = platform::run_child(merge);
  ASSERT_TRUE(merged);
  ASSERT_FALSE(merged->success());
  ASSERT_THAT(merged->out, HasSubstr("CONFLICT")) << merged->out << merged->err;

  auto repo = std::move(*open_vault_repo(tmp.path()));
  auto s = status_of(repo);
  EXPECT_EQ(s.conflicts, 1u);
  EXPECT_EQ(s.dirty, 0u);
  write_file(tmp / "note.md", "n\n");
  EXPECT_EQ(status_of(repo).dirty, 1u);
}

}  // namespace
}  // namespace tavrin::services::vault

namespace tavrin::services::vault {
namespace {

// Absent optional fields read as none and the unknown key "x" is skipped. The array form holds the
// same seven values by position.
TEST(RepoStatusJson, WritesFieldsInOrderAndReadsBothForms) {
  VaultRepoStatus s{"main", std::nullopt, 3, 1, 0, 2, std::nullopt};
  EXPECT_EQ(
      codec::to_json_text(s),
      R"({"branch":"main","remote_url":null,"dirty":3,"ahead":1,"behind":0,"conflicts":2,"head":null})");
  EXPECT_EQ(
      codec::from_json_text<VaultRepoStatus>(R"({"dirty":3,"ahead":1,"behind":0,"conflicts":2,"x":[1]})")
          .value(),
      (VaultRepoStatus{std::nullopt, std::nullopt, 3, 1, 0, 2, std::nullopt}));
  EXPECT_EQ(codec::from_json_text<VaultRepoStatus>(R"(["main",null,3,1,0,2,null])").value(), s);

  // Refused in turn: a missing count, a key given twice, a negative number for an unsigned field,
  // and an array of six values instead of seven.
  const char* refused[] = {R"({"dirty":3,"ahead":1,"conflicts":2})",
                           R"({"dirty":1,"dirty":1,"ahead":1,"behind":0,"conflicts":2})",
                           R"({"dirty":-1,"ahead":1,"behind":0,"conflicts":2})", R"(["main",null,3,1,0,2])"};
  for (const char* text : refused)
    EXPECT_FALSE(codec::from_json_text<VaultRepoStatus>(text).has_value()) << text;
}

}  // namespace
}  // namespace tavrin::services::vault
