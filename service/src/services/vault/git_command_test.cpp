/*
 * Exercises run_git and probe_git_command by comparing what comes back, output or error text, word
 * for word. Some tests put a small shell script in the handle's git_command, which shows the
 * arguments and environment a run passes and lets a test choose output, exit code or duration. The
 * others run the installed git on repositories in temporary folders, so they need git on the
 * machine. Each test opens its own vault, and changing git_command on that handle affects no other
 * test.
 */
#include "services/vault/git_command.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "services/vault/vault_repo.h"
#include "services/vault/vault_test_support.h"

namespace tavrin::services::vault {
namespace {

using namespace testing;

// A vault whose git program is a script standing in for git.
struct FakeGitVault {
  // Declared before repo, whose initializer uses it; members are destroyed in reverse, so the
  // folder outlives the handle.
  TempDir tmp;
  VaultRepo repo = std::move(*open_vault_repo(tmp / "vault"));
  // run_git starts the script twice: first for guarded_environment's "config --get-regexp"
  // question, then for the command itself. A body must cope with both; a first answer that is no
  // "filter.<name>.<key>" list adds no settings.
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
  // Output keeps its line feed; only the error text is trimmed.
  EXPECT_EQ(*out, "true\n");
  auto bad = run_git(repo, {"rev-parse", "--verify", "no-such-ref"});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().to_string(), "git rev-parse --verify no-such-ref: fatal: Needed a single revision");
}

TEST(GitCommand, PassesArgumentsAndFixedEnvironment) {
  // The final cat copies standard input, so the exact match also shows that the run gives the
  // command an empty one.
  FakeGitVault v(R"(printf '%s|' "$@"; echo "$GIT_TERMINAL_PROMPT $GIT_LFS_SKIP_PUSH_LOCK_VERIFY"; cat)");
  // The space in "a b" shows that arguments reach the program unsplit. The option goes in at index
  // 4 of the argument list, right after "fetch" at index 3.
  auto out = run_git(v.repo, {"fetch", "--quiet", "origin", "+refs/heads/a b:x"});
  ASSERT_TRUE(out.has_value()) << out.error().to_string();
  // The remote's own program is git's, whatever "remote.origin.uploadpack" says.
  EXPECT_EQ(*out, "-C|" + (v.tmp / "vault").string() +
                      "|fetch|--upload-pack=git-upload-pack|--quiet|origin|+refs/heads/a b:x|0 1\n");
  auto pushed = run_git(v.repo, {"push", "origin"});
  ASSERT_TRUE(pushed.has_value()) << pushed.error().to_string();
  EXPECT_EQ(*pushed,
            "-C|" + (v.tmp / "vault").string() + "|push|--receive-pack=git-receive-pack|origin|0 1\n");
}

// A round can write the vault's .git/config, its hooks and .gitattributes: whatever they name,
// the service's git runs none of it out here, and still does its work.
TEST(GitCommand, NothingTheRepositoryNamesRuns) {
  TempDir tmp;
  const fs::path marker = tmp / "ran";
  const fs::path planted = tmp / "planted";
  // Leaves a line in the marker when run, then fails, so a run shows even if git ignores the exit
  // code.
  write_file(planted, "#!/bin/sh\necho \"$0 $*\" >>'" + marker.string() + "'\nexit 1\n");
  fs::permissions(planted, fs::perms::owner_all);
  auto git = [&](const fs::path& dir, const std::string& args) {
    return std::system(("cd '" + dir.string() + "' && git -c user.name=T -c user.email=t@example.org " +
                        args + " >/dev/null 2>&1")
                           .c_str());
  };
  ASSERT_EQ(git(tmp.path(), "init -q --bare remote.git"), 0);
  ASSERT_EQ(git(tmp.path(), "clone -q remote.git vault"), 0);
  write_file(tmp / "vault" / "a.md", "first\n");
  ASSERT_EQ(git(tmp / "vault",
                "add a.md && git -c user.name=T -c user.email=t@example.org commit -qm a && git push -q "
                "origin HEAD:main"),
            0);
  // Planted only after the clone, commit and push, since the helper above runs git without the
  // guard and could set these programs off.
  for (const char* setting :
       {"core.fsmonitor", "core.hooksPath", "remote.origin.uploadpack", "remote.origin.receivepack",
        "core.sshCommand", "core.pager", "core.alternateRefsCommand", "filter.evil.clean",
        "filter.evil.smudge", "filter.evil.process"})
    ASSERT_EQ(git(tmp / "vault", std::string("config ") + setting + " '" + planted.string() + "'"), 0)
        << setting;
  // A required filter without a program is an error to git, so emptying the programs is not
  // enough: "required" must be overridden too.
  ASSERT_EQ(git(tmp / "vault", "config filter.evil.required true"), 0);
  ASSERT_EQ(git(tmp / "vault", "config credential.helper '!" + planted.string() + "'"), 0);
  write_file(tmp / "vault" / ".gitattributes", "* filter=evil\n");
  for (const char* hook :
       {"pre-push", "reference-transaction", "post-checkout", "post-merge", "post-index-change"}) {
    fs::create_directories(tmp / "vault" / ".git" / "hooks");
    fs::copy_file(planted, tmp / "vault" / ".git" / "hooks" / hook, fs::copy_options::overwrite_existing);
  }
  write_file(tmp / "vault" / "a.md", "second\n");

  auto repo = std::move(*open_vault_repo(tmp / "vault"));
  ASSERT_EQ(repo.git_command, "git");
  // Origin is a folder here, so vault_settings leaves the local-file transport on and the
  // transfers can work. Fetch and ls-remote would reach the planted uploadpack, push the
  // receivepack and the pre-push hook, update-ref the reference-transaction hook.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"update-index", "-q", "--refresh"},
        {"diff-files", "--name-only", "-z"},
        {"fetch", "--quiet", "origin", "+refs/heads/main:refs/remotes/origin/main"},
        {"ls-remote", "--heads", "origin", "refs/heads/main"},
        {"read-tree", "-m", "-u", "HEAD", "HEAD"},
        {"push", "--quiet", "origin", "HEAD:refs/heads/other"},
        {"update-ref", "refs/heads/third", "HEAD"}}) {
    auto ran = run_git(repo, args);
    EXPECT_TRUE(ran.has_value()) << args[0] << ": " << ran.error().to_string();
  }
  EXPECT_FALSE(fs::exists(marker)) << read_file(marker);
}

TEST(GitCommand, FailuresNameTheArgumentsOnly) {
  struct Case {
    std::string script;
    std::vector<std::string> args;
    std::string error;
  };
  // The error quotes the caller's arguments, without "-C" or the added "--receive-pack" option.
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
  // The filter question cannot start either, but that counts as no filters; the error comes from
  // the main run.
  repo.git_command = (tmp / "no-such-git").string();
  auto out = run_git(repo, {"status"});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().to_string(),
            "cannot run " + (tmp / "no-such-git").string() + ": No such file or directory");
  repo.git_command.reset();
  EXPECT_EQ(run_git(repo, {"status"}).error().to_string(), "no git command on this computer");
}

TEST(GitCommand, CommandOverItsTimeLimitIsStopped) {
  // The background sleep inherits the script's output, so the run must not wait for that stream to
  // close.
  FakeGitVault v("sleep 30 & sleep 30\n");
  auto start = std::chrono::steady_clock::now();
  auto out = run_git(v.repo, {"fetch", "origin"}, std::chrono::seconds(1));
  // The one-second limit applies to the filter question and to the command separately, so about
  // two seconds pass.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().to_string(), "git fetch origin took longer than 1s and was stopped");
}

}  // namespace
}  // namespace tavrin::services::vault
