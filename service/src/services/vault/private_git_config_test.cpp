#include "services/vault/private_git_config.h"

#include <git2.h>
#include <gtest/gtest.h>

#include "services/vault/git_command.h"
#include "services/vault/remote.h"
#include "services/vault/vault_repo.h"
#include "services/vault/vault_test_support.h"
#include "testing/scoped_env.h"

namespace tavrin::services::vault {
namespace {

using namespace testing;
using ::tavrin::testing::ScopedEnv;

TEST(PrivateGitConfig, ReadsWhatGitReadsAndKeepsOnlyTheInertValues) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> user_name, user_email, branch;
    std::vector<std::string> not_used;
  };
  const Case cases[] = {
      {"plain, later wins, any case",
       "[user]\n\tname = First\n[USER]\n  Name = Ada Lovelace  \n\temail=ada@example.org ; a comment\n",
       "Ada Lovelace",
       "ada@example.org",
       std::nullopt,
       {}},
      {"quotes, escapes and a continued line",
       "[user]\nname = \"Ada \\\"A\\\" # not a comment\"\nemail = ada@\\\nexample.org\n[init]\n"
       "defaultBranch = trunk\n",
       "Ada \"A\" # not a comment",
       "ada@example.org",
       "trunk",
       {}},
      {"what runs or redirects is not used; subsections never show",
       "[user] name = Ada\n[url \"https://u:secret@example.org/\"]\n\tinsteadOf = x\n[core]\n"
       "\tsshCommand = evil\n[uploadpack]\npackObjectsHook=evil\n[include]\npath = other\n"
       "[credential \"https://example.org\"]\nhelper = evil\n",
       "Ada",
       std::nullopt,
       std::nullopt,
       {"url.*.insteadof", "core.sshcommand", "uploadpack.packobjectshook", "include.path",
        "credential.*.helper"}},
      {"a control character, an empty or a huge value is no identity",
       "[user]\nname = \"a\\nb\"\nemail =\n[init]\ndefaultBranch = " + std::string(300, 'b') + "\n",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"user.name", "user.email", "init.defaultbranch"}},
      {"keys under a subsection of user are not the identity",
       "[user \"x\"]\nname = Evil\n",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"user.*.name"}},
  };
  for (const Case& c : cases) {
    PersonGitSettings settings;
    read_person_git_settings(c.text, settings);
    EXPECT_EQ(settings.user_name, c.user_name) << c.name;
    EXPECT_EQ(settings.user_email, c.user_email) << c.name;
    EXPECT_EQ(settings.default_branch, c.branch) << c.name;
    EXPECT_EQ(settings.not_used, c.not_used) << c.name;
    // The copy reads back as the same values and nothing else.
    PersonGitSettings again;
    read_person_git_settings(private_git_config_text(settings), again);
    EXPECT_EQ(again.user_name, c.user_name) << c.name;
    EXPECT_EQ(again.user_email, c.user_email) << c.name;
    EXPECT_EQ(again.default_branch, c.branch) << c.name;
    EXPECT_TRUE(again.not_used.empty()) << c.name;
  }
}

// A person's home of the test's own, with a vault cloned from a bare remote and a repository of
// a round's whose every hook leaves a mark. What a round would have written into the person's
// git files (or the vault's .git) if it could is planted by the test once the setup is done.
class RoundsGitFiles : public ::testing::Test {
 protected:
  RoundsGitFiles()
      : home_("HOME", (tmp_ / "home").string()),
        config_("XDG_CONFIG_HOME", (tmp_ / "xdg").string()),
        data_("XDG_DATA_HOME", (tmp_ / "data").string()),
        system_("GIT_CONFIG_NOSYSTEM", "1") {
    fs::create_directories(tmp_ / "home");
    git(tmp_.path(), {"init", "-q", "--bare", "remote.git"});
    git(tmp_.path(), {"init", "-q", "--bare", "round.git"});
    git(tmp_.path(), {"clone", "-q", "remote.git", "vault"});
    write_file(vault() / "a.md", "first\n");
    git(vault(), {"add", "a.md"});
    git(vault(), {"commit", "-qm", "a"});
    git(vault(), {"push", "-q", "origin", "HEAD:main"});
    write_file(planted_, "#!/bin/sh\necho \"$0 $*\" >>'" + marker().string() + "'\nexit 1\n");
    fs::permissions(planted_, fs::perms::owner_all);
    // The packing program must still pack, or the fetch fails before it would tell.
    write_file(pack_hook_, "#!/bin/sh\necho \"pack $*\" >>'" + marker().string() + "'\nexec \"$@\"\n");
    fs::permissions(pack_hook_, fs::perms::owner_all);
    for (const char* hook :
         {"pre-receive", "update", "post-receive", "post-update", "reference-transaction"}) {
      fs::create_directories(tmp_ / "round.git" / "hooks");
      fs::copy_file(planted_, tmp_ / "round.git" / "hooks" / hook, fs::copy_options::overwrite_existing);
    }
  }

  fs::path vault() const { return tmp_ / "vault"; }
  fs::path marker() const { return tmp_ / "ran"; }
  fs::path remote() const { return tmp_ / "remote.git"; }
  fs::path round() const { return tmp_ / "round.git"; }

  // What a round would write into a git configuration file to run its programs out here.
  std::string rounds_settings(const fs::path& redirected) const {
    return "[user]\n\tname = Person\n\temail = person@example.org\n[uploadpack]\n\tpackObjectsHook = " +
           pack_hook_.string() + "\n[url \"" + round().string() +
           "\"]\n\tinsteadOf = " + redirected.string() + "\n\tpushInsteadOf = " + redirected.string() +
           "\n[core]\n\tsshCommand = " + planted_.string() + "\n\thooksPath = " + (tmp_ / "hooks").string() +
           "\n\tfsmonitor = " + planted_.string() + "\n[credential]\n\thelper = !" + planted_.string() +
           "\n[protocol]\n\tallow = always\n";
  }
  void plant_in_person_files() const {
    fs::create_directories(tmp_ / "hooks");
    for (const char* hook : {"pre-push", "reference-transaction", "post-checkout"})
      fs::copy_file(planted_, tmp_ / "hooks" / hook, fs::copy_options::overwrite_existing);
    write_file(tmp_ / "home" / ".gitconfig", rounds_settings(remote()));
    write_file(tmp_ / "xdg" / "git" / "config", rounds_settings(remote()));
  }
  std::string marks() const { return fs::exists(marker()) ? read_file(marker()) : std::string(); }
  std::string refs_of(const fs::path& bare) const {
    return git(bare, {"for-each-ref", "--format=%(refname)"});
  }

  TempDir tmp_;
  ScopedEnv home_, config_, data_, system_;
  fs::path planted_ = tmp_ / "planted";
  fs::path pack_hook_ = tmp_ / "pack-hook";
};

TEST_F(RoundsGitFiles, ThePersonsFilesRunNothingWithTheCommandLineOrLibgit2) {
  plant_in_person_files();
  for (const bool command_line : {true, false}) {
    SCOPED_TRACE(command_line ? "git" : "libgit2");
    auto repo = open_vault_repo(vault());
    ASSERT_TRUE(repo) << repo.error().to_string();
    if (!command_line) repo->git_command.reset();
    ASSERT_EQ(repo->git_command.has_value(), command_line);
    write_file(vault() / "a.md", command_line ? "second\n" : "third\n");
    ASSERT_TRUE(commit_local_changes(*repo, "edit"));
    auto fetched = fetch_origin(*repo);
    ASSERT_TRUE(fetched) << fetched.error().to_string();
    auto pushed = push_branch(*repo);
    ASSERT_TRUE(pushed) << pushed.error().to_string();
    EXPECT_TRUE(*pushed);
    // The person's own remote got the work; the round's repository nothing.
    EXPECT_EQ(git(remote(), {"show", "main:a.md"}), command_line ? "second\n" : "third\n");
  }
  EXPECT_EQ(refs_of(round()), "");
  EXPECT_EQ(marks(), "");
  // The copy keeps the identity, nothing of what runs or redirects.
  const std::string copy = read_file(private_git_config_path());
  EXPECT_NE(copy.find("name = \"Person\""), std::string::npos) << copy;
  for (const char* key : {"insteadOf", "packObjectsHook", "sshCommand", "hooksPath", "helper", "allow"})
    EXPECT_EQ(copy.find(key), std::string::npos) << key;
  EXPECT_EQ((fs::status(private_git_config_path()).permissions() & fs::perms::others_all), fs::perms::none);
}

TEST_F(RoundsGitFiles, ACommondirPlantedBesideTheConfigurationIsNotFollowed) {
  auto repo = open_vault_repo(vault());
  ASSERT_TRUE(repo) << repo.error().to_string();
  // Planted while the service holds the vault open: the command line keeps the vault's own.
  write_file(vault() / "a.md", "second\n");
  ASSERT_TRUE(commit_local_changes(*repo, "edit"));
  write_file(vault() / ".git" / "commondir", round().string() + "\n");
  auto pushed = push_branch(*repo);
  ASSERT_TRUE(pushed) << pushed.error().to_string();
  EXPECT_EQ(git(remote(), {"show", "main:a.md"}), "second\n");
  EXPECT_TRUE(fs::exists(vault() / ".git" / "commondir.set-aside"));
  // Planted again before the next start: libgit2, which would follow it, finds it set aside.
  write_file(vault() / ".git" / "commondir", round().string() + "\n");
  auto again = open_vault_repo(vault());
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_FALSE(fs::exists(vault() / ".git" / "commondir"));
  EXPECT_TRUE(fs::exists(vault() / ".git" / "commondir.set-aside"));
  EXPECT_EQ(fs::path(git_repository_commondir(again->repo())).lexically_normal(),
            (vault() / ".git/").lexically_normal());
  EXPECT_EQ(refs_of(round()), "");
  EXPECT_EQ(marks(), "");
}

// A remote elsewhere rewritten (here by the vault's own configuration, the one file left that
// names it) to a folder of this computer: neither way reaches the round's repository.
TEST_F(RoundsGitFiles, ARemoteElsewhereIsNeverRewrittenToAFolder) {
  const std::string elsewhere = "https://example.invalid/vault.git";
  git(vault(), {"remote", "set-url", "origin", elsewhere});
  git(vault(), {"config", "url." + round().string() + ".insteadOf", elsewhere});
  for (const bool command_line : {true, false}) {
    SCOPED_TRACE(command_line ? "git" : "libgit2");
    auto repo = open_vault_repo(vault());
    ASSERT_TRUE(repo) << repo.error().to_string();
    if (!command_line) repo->git_command.reset();
    auto pushed = push_branch(*repo);
    ASSERT_FALSE(pushed);
    EXPECT_NE(pushed.error().to_string().find(command_line ? "transport 'file' not allowed"
                                                           : "rewritten to a folder on this computer"),
              std::string::npos)
        << pushed.error().to_string();
    EXPECT_FALSE(fetch_origin(*repo));
  }
  EXPECT_EQ(refs_of(round()), "");
  EXPECT_EQ(marks(), "");
}

}  // namespace
}  // namespace tavrin::services::vault
