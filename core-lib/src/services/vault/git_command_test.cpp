#include "services/vault/git_command.h"

#include <gtest/gtest.h>

#include "services/vault/vault_repo.h"
#include "services/vault/vault_test_support.h"

namespace tavrin::services::vault {
namespace {

using namespace testing;

// A vault whose git program is a script standing in for git.
struct FakeGitVault {
  TempDir tmp;
  VaultRepo repo = std::move(*open_vault_repo(tmp / "vault"));
  explicit FakeGitVault(const std::string& body) {
    fs::path script = tmp / "fake-git";
    write_file(script, "#!/bin/sh\n" + body);
    fs::permissions(script, fs::perms::owner_all);
    repo.git_command = script.string();
  }
};

TEST(GitCommand, ProbeFindsTheGitProgram) {
  EXPECT_EQ(probe_git_command(), "git");
}

TEST(GitCommand, RunsRealGitInTheVault) {
  TempDir tmp;
  auto repo = std::move(*open_vault_repo(tmp.path()));
  ASSERT_EQ(repo.git_command, "git");
  auto out = run_git(repo, {"rev-parse", "--is-inside-work-tree"});
  ASSERT_TRUE(out.has_value()) << out.error().to_string();
  EXPECT_EQ(*out, "true\n");
  auto bad = run_git(repo, {"rev-parse", "--verify", "no-such-ref"});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().to_string(), "git rev-parse --verify no-such-ref: fatal: Needed a single revision");
}

TEST(GitCommand, PassesArgumentsAndFixedEnvironment) {
  FakeGitVault v(R"(printf '%s|' "$@"; echo "$GIT_TERMINAL_PROMPT $GIT_LFS_SKIP_PUSH_LOCK_VERIFY"; cat)");
  auto out = run_git(v.repo, {"fetch", "--quiet", "origin", "+refs/heads/a b:x"});
  ASSERT_TRUE(out.has_value()) << out.error().to_string();
  EXPECT_EQ(*out, "-C|" + (v.tmp / "vault").string() + "|fetch|--quiet|origin|+refs/heads/a b:x|0 1\n");
}

TEST(GitCommand, FailuresNameTheArgumentsOnly) {
  struct Case {
    std::string script;
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {"printf '  \\n remote: denied \\n\\n' >&2; exit 1",
       {"push", "origin"},
       "git push origin: remote: denied"},
      {"printf 'ok\\377'; exit 0", {"diff"}, ""},  // output that is not UTF-8 reads as empty, not an error
  };
  for (const auto& c : cases) {
    FakeGitVault v(c.script);
    auto out = run_git(v.repo, c.args);
    if (c.error.empty()) {
      ASSERT_TRUE(out.has_value());
      EXPECT_EQ(*out, "");
    } else {
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error().to_string(), c.error);
    }
  }
}

TEST(GitCommand, MissingProgramAndNoGitAtAll) {
  TempDir tmp;
  auto repo = std::move(*open_vault_repo(tmp.path()));
  repo.git_command = (tmp / "no-such-git").string();
  auto out = run_git(repo, {"status"});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().to_string(),
            "cannot run " + (tmp / "no-such-git").string() + ": No such file or directory");
  repo.git_command.reset();
  EXPECT_EQ(run_git(repo, {"status"}).error().to_string(), "no git command on this Mac");
}

TEST(GitCommand, CommandOverItsTimeLimitIsStopped) {
  FakeGitVault v("sleep 30 & sleep 30\n");
  auto start = std::chrono::steady_clock::now();
  auto out = run_git(v.repo, {"fetch", "origin"}, std::chrono::seconds(1));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().to_string(), "git fetch origin took longer than 1s and was stopped");
}

}  // namespace
}  // namespace tavrin::services::vault
