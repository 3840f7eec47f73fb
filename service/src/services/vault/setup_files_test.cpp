/*
 * Runs both setup calls against real temporary repositories and compares the resulting files byte
 * for byte. The merge rule tests cover how the block is placed among the user's lines, the refusal
 * of links and FIFOs, and the absence of a second write. The hook tests follow install, repeat and
 * removal, let git itself run the hook, and check whose hook may be changed and which commands are
 * refused.
 */
#include "services/vault/setup_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "services/vault/vault_repo.h"
#include "services/vault/vault_test_support.h"
#include "testing/temporaries.h"

using ::testing::HasSubstr;

namespace tavrin::services::vault {
namespace {

using namespace testing;

// Spelled out instead of built from the patterns, so a change to a pattern or marker must be made
// here too.
const std::string kBlock =
    "# >>> managed by the app: files it regenerates resolve to either side\n"
    "Notes/life/people/INDEX.md merge=app-regenerated\n"
    "Registry/*/cloud/**/*.md merge=app-regenerated\n"
    "Registry/*/devices/**/*.md merge=app-regenerated\n"
    "Registry/*/sources/*.md merge=app-regenerated\n"
    "# <<< managed by the app\n";

// The repository is opened from tmp's path, and members are initialised in declaration order, so
// tmp must stay first. It is also destroyed last, after the repository is closed.
struct Vault {
  TempDir tmp;
  VaultRepo repo = std::move(*open_vault_repo(tmp.path()));
  fs::path attributes() const { return tmp / ".gitattributes"; }
};

TEST(MergeRuleSetup, ManagedBlockIsKeptLastAndWrittenOnce) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::string after;
  };
  // Shares only the start of the heading and the end marker with the current block, which is all
  // the replacement may rely on.
  const std::string old_block =
      "# >>> managed by the app: old rules\nold merge=app-regenerated\n# <<< managed by the app\n";
  // With a start marker but no end there is no telling where the block stops, so those lines stay
  // and a full block is added. In the last case the exact block is already present, so the file
  // stays as it is, even with "b y" after it.
  const Case cases[] = {
      {"missing file", std::nullopt, kBlock},
      {"empty file", "", kBlock},
      {"last line without line feed", "*.png binary", "*.png binary\n" + kBlock},
      {"older block in the middle", "a x\n" + old_block + "b y\n", "a x\nb y\n" + kBlock},
      {"start marker without end", "# >>> managed by the app: broken\nz w\n",
       "# >>> managed by the app: broken\nz w\n" + kBlock},
      {"current block already there", "a x\n" + kBlock + "b y\n", "a x\n" + kBlock + "b y\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Vault v;
    // nullopt leaves the file absent, which is a different path from an existing empty file.
    if (c.before) write_file(v.attributes(), *c.before);
    ASSERT_TRUE(ensure_regenerated_merge_rule(v.repo, v.tmp.path()).has_value());
    EXPECT_EQ(read_file(v.attributes()), c.after);
    // The file is replaced atomically, so no temporary may remain beside it to be picked up by a
    // commit.
    EXPECT_EQ(::tavrin::testing::left_over_temporaries(v.tmp.path()), std::vector<std::string>{});
  }
}

TEST(MergeRuleSetup, ALinkedOrFifoAttributesFileIsNeitherReadNorReplaced) {
  // A peer can commit .gitattributes as a link: the text it points at outside the vault must not
  // be copied into the vault (to be committed and pushed), and a FIFO must not hang the start.
  TempDir outside;
  write_file(outside / "secret", "private key\n");
  for (bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "FIFO" : "link out of the vault");
    Vault v;
    if (fifo)
      ASSERT_EQ(::mkfifo(v.attributes().c_str(), 0600), 0);
    else
      fs::create_symlink(outside / "secret", v.attributes());
    EXPECT_FALSE(ensure_regenerated_merge_rule(v.repo, v.tmp.path()).has_value());
    // symlink_status looks at the entry itself, without following a link, so these two checks show
    // that neither kind was swapped for a regular file.
    EXPECT_EQ(fifo, fs::is_fifo(fs::symlink_status(v.attributes())));
    EXPECT_EQ(!fifo, fs::is_symlink(v.attributes()));
    EXPECT_EQ(read_file(outside / "secret"), "private key\n");
  }
}

TEST(MergeRuleSetup, SecondRunWritesNothing) {
  Vault v;
  ASSERT_TRUE(ensure_regenerated_merge_rule(v.repo, v.tmp.path()).has_value());
  EXPECT_EQ(trimmed(git(v.tmp.path(), {"config", "--local", "merge.app-regenerated.driver"})), "true");
  EXPECT_EQ(trimmed(git(v.tmp.path(), {"config", "--local", "merge.app-regenerated.name"})),
            "a file the app regenerates: keep either side");
  // Asks git for the attribute, which proves that the pattern matches a real path: "me" fills the
  // first star and "bank" the second.
  EXPECT_EQ(trimmed(git(v.tmp.path(), {"check-attr", "merge", "Registry/me/sources/bank.md"})),
            "Registry/me/sources/bank.md: merge: app-regenerated");

  // A changed name shows that the configuration is not set again while the driver is right.
  git(v.tmp.path(), {"config", "merge.app-regenerated.name", "kept"});
  auto config_time = fs::last_write_time(v.tmp / ".git/config");
  // Comparing contents would miss a rewrite with the same bytes; the modification time shows it.
  auto attr_time = fs::last_write_time(v.attributes());
  ASSERT_TRUE(ensure_regenerated_merge_rule(v.repo, v.tmp.path()).has_value());
  EXPECT_EQ(trimmed(git(v.tmp.path(), {"config", "merge.app-regenerated.name"})), "kept");
  EXPECT_EQ(fs::last_write_time(v.tmp / ".git/config"), config_time);
  EXPECT_EQ(fs::last_write_time(v.attributes()), attr_time);
}

const std::string kHook =
    "#!/bin/sh\n"
    "# vault-sync: the app owns pulling in this vault\n"
    "echo \"This vault is pulled and pushed by the app, so a rebase here races it.\" >&2\n"
    "echo \"Commit your own files, then run: '/opt/q/quobeld' tool vault_sync\" >&2\n"
    "echo \"(It commits, merges and pushes, and says what happened. To rebase anyway: --no-verify.)\" >&2\n"
    "exit 1\n";

TEST(PreRebaseHook, InstallsExecutableHookThatStopsRebaseAndRemovesIt) {
  Vault v;
  const fs::path hook = v.tmp / ".git/hooks/pre-rebase";
  ASSERT_TRUE(ensure_pre_rebase_hook(v.repo, true, "'/opt/q/quobeld'").has_value());
  EXPECT_EQ(read_file(hook), kHook);
  struct stat st {};
  ASSERT_EQ(::stat(hook.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions alone to compare.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  auto mtime = fs::last_write_time(hook);
  ASSERT_TRUE(ensure_pre_rebase_hook(v.repo, true, "'/opt/q/quobeld'").has_value());
  EXPECT_EQ(fs::last_write_time(hook), mtime);

  // git runs it: a rebase is refused with the hook's words.
  write_file(v.tmp / "a.md", "a\n");
  git(v.tmp.path(), {"add", "a.md"});
  git(v.tmp.path(), {"commit", "-qm", "one"});
  // The initial branch's name depends on git's configuration, so it is read back instead of
  // assumed.
  const std::string first_branch = current_branch(v.repo).value();
  // "other" starts at commit one; "two" then lands on the first branch and "three" on "other". The
  // two have diverged, so the rebase has a commit to replay.
  git(v.tmp.path(), {"branch", "other"});
  write_file(v.tmp / "b.md", "b\n");
  git(v.tmp.path(), {"add", "b.md"});
  git(v.tmp.path(), {"commit", "-qm", "two"});
  git(v.tmp.path(), {"checkout", "-q", "other"});
  write_file(v.tmp / "c.md", "c\n");
  git(v.tmp.path(), {"add", "c.md"});
  git(v.tmp.path(), {"commit", "-qm", "three"});
  platform::ChildSpec rebase;
  rebase.argv = {"git", "-C", v.tmp.path().string(), "rebase", first_branch};
  auto r = platform::run_child(rebase);
  ASSERT_TRUE(r.has_value());
  // A rebase can fail for other reasons, so the hook's own words are looked for in stderr as well.
  EXPECT_FALSE(r->success());
  EXPECT_THAT(r->err, HasSubstr("so a rebase here races it.")) << r->err;

  ASSERT_TRUE(ensure_pre_rebase_hook(v.repo, false, "quobeld").has_value());
  EXPECT_FALSE(fs::exists(hook));
  // With the hook already gone, removal still succeeds.
  ASSERT_TRUE(ensure_pre_rebase_hook(v.repo, false, "quobeld").has_value());
}

// This hook lacks the marker, so both calls report success and change nothing: a foreign hook is
// not an error.
TEST(PreRebaseHook, UsersOwnHookIsNeverTouched) {
  Vault v;
  const fs::path hook = v.tmp / ".git/hooks/pre-rebase";
  write_file(hook, "#!/bin/sh\nexit 0\n");
  ASSERT_TRUE(ensure_pre_rebase_hook(v.repo, true, "quobeld").has_value());
  EXPECT_EQ(read_file(hook), "#!/bin/sh\nexit 0\n");
  ASSERT_TRUE(ensure_pre_rebase_hook(v.repo, false, "quobeld").has_value());
  EXPECT_EQ(read_file(hook), "#!/bin/sh\nexit 0\n");
}

// The configured directory does not exist beforehand, so the install has to create it as well as
// resolve it against the root.
TEST(PreRebaseHook, RelativeHooksPathIsTakenFromTheVaultRoot) {
  Vault v;
  git(v.tmp.path(), {"config", "core.hooksPath", "my-hooks"});
  ASSERT_TRUE(ensure_pre_rebase_hook(v.repo, true, "quobeld").has_value());
  EXPECT_TRUE(fs::exists(v.tmp / "my-hooks/pre-rebase"));
  EXPECT_FALSE(fs::exists(v.tmp / ".git/hooks/pre-rebase"));
}

TEST(PreRebaseHook, CommandsThatCannotBeQuotedSafelyAreRefused) {
  Vault v;
  // One command for each refused character: dollar sign, backtick, double quote and backslash. The
  // single quotes around them do not help, since inside double quotes sh still expands the first
  // two.
  for (const char* command : {"'/a/$(rm -rf x)/q'", "'/a/`id`/q'", "'/a/\"/q'", "'/a\\b/q'"}) {
    EXPECT_FALSE(ensure_pre_rebase_hook(v.repo, true, command).has_value()) << command;
  }
  EXPECT_FALSE(fs::exists(v.tmp / ".git/hooks/pre-rebase"));

  EXPECT_EQ(pre_rebase_hook_command(std::nullopt).value(), "quobeld");
  EXPECT_EQ(pre_rebase_hook_command(fs::path("/opt/q/quobeld")).value(), "'/opt/q/quobeld'");
  // A single quote inside the path would end the quoting early, so no command is produced.
  auto quoted = pre_rebase_hook_command(fs::path("/home/o'neil/quobeld"));
  ASSERT_FALSE(quoted.has_value());
  EXPECT_EQ(quoted.error().to_string(),
            "the binary's path contains a quote; the pre-rebase hook cannot name it safely");
}

}  // namespace
}  // namespace tavrin::services::vault
