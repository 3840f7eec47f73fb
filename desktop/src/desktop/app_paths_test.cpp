/*
 * Checks how the start-up vault, the environment and the folder rules settle on one path, and how
 * helper programs, money sets and small texts are looked up. The start-up vault and the selected
 * money set are process-wide state, so the tests that set a vault clear it again before they end.
 * HOME, XDG_DATA_HOME and the program folders are set inside the tests that depend on them, which
 * keeps the expected paths fixed.
 */
#include "desktop/app_paths.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "desktop/test_support.h"

namespace tavrin::desktop {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(AppPaths, ReadsTheStartupVaultFromTheFirstVaultArgument) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> vault;
    // Kept apart from `vault` because a blank or absent value yields no vault, yet the argument
    // still counts as given.
    bool names_vault;
  };
  // The first matching argument decides even when its value is blank, so "--vault=" followed by
  // "--vault=/srv/Other" gives no vault. "--vaults=/a" matches neither form and is passed over.
  const Case cases[] = {
      {{"--vault", "/srv/Home"}, "/srv/Home", true},
      {{"--vault=/srv/Home"}, "/srv/Home", true},
      {{"--vault= /srv/Home "}, " /srv/Home ", true},
      {{"--vault=   "}, std::nullopt, true},
      {{"--vault"}, std::nullopt, true},
      {{"--vault=", "--vault=/srv/Other"}, std::nullopt, true},
      {{"--vault=/a", "--vault=/b"}, "/a", true},
      {{"--vaults=/a", "--vault", "/b"}, "/b", true},
      {{"--page-server"}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    // front() labels a failure, so each case needs at least one argument.
    EXPECT_EQ(read_vault_override(c.args), c.vault) << c.args.front();
    EXPECT_EQ(has_vault_argument(c.args), c.names_vault) << c.args.front();
  }
}

TEST(AppPaths, ARelativeVaultIsMadeAbsoluteBeforeTheProcessMoves) {
  set_startup_vault(std::string("Books/Home"));
  ASSERT_TRUE(startup_vault().has_value());
  EXPECT_EQ(*startup_vault(), std::filesystem::current_path() / "Books/Home");
  EXPECT_EQ(current_vault_dir(), *startup_vault());
  // With the start-up vault cleared, current_vault_dir() falls through to the default: HOME joined
  // with "Quobel".
  set_startup_vault(std::nullopt);
  ScopedEnv home("HOME", "/home/ann");
  EXPECT_EQ(current_vault_dir(), std::filesystem::path("/home/ann/Quobel"));
  EXPECT_EQ(vault_config_json_path(), std::filesystem::path("/home/ann/Quobel/.quobel/config.json"));
}

TEST(AppPaths, TheDefaultVaultFollowsQuobelVault) {
  ScopedEnv home("HOME", "/home/ann");
  set_startup_vault(std::nullopt);
  for (const char* blank : {"", "  "}) {
    ScopedEnv chosen("QUOBEL_VAULT", blank);
    EXPECT_EQ(default_vault_dir(), std::filesystem::path("/home/ann/Quobel")) << '"' << blank << '"';
  }
  ScopedEnv chosen("QUOBEL_VAULT", "Books");
  // Rewrites the variable itself: "Books" becomes the current folder joined with "Books", which
  // default_vault_dir() then reads back.
  fix_default_vault_variable();
  EXPECT_EQ(default_vault_dir(), std::filesystem::current_path() / "Books");
  EXPECT_EQ(current_vault_dir(), default_vault_dir());
  // A start-up vault wins over QUOBEL_VAULT, which is still set at this point.
  set_startup_vault(std::string("/srv/Other"));
  EXPECT_EQ(current_vault_dir(), std::filesystem::path("/srv/Other"));
  set_startup_vault(std::nullopt);
}

TEST(AppPaths, TellsOurVaultsByTheirFolders) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "a" / "Registry");
  std::filesystem::create_directories(dir.path() / "b" / ".quobel");
  // `c` gets a plain file called Registry, so a check that looked at the name alone would wrongly
  // accept it.
  std::filesystem::create_directories(dir.path() / "c");
  { std::ofstream(dir.path() / "c" / "Registry") << "a file, not a folder"; }
  EXPECT_TRUE(vault_is_ours(dir.path() / "a"));
  EXPECT_TRUE(vault_is_ours(dir.path() / "b"));
  EXPECT_FALSE(vault_is_ours(dir.path() / "c"));
}

TEST(AppPaths, RefusesTheHomeFolderAsTheAgentFolder) {
  // Both texts compare as "/home/ann" once trimmed, lower-cased and freed of the trailing slash.
  // The refusal still shows the folder with its own case and slash, only trimmed.
  EXPECT_EQ(choose_agent_folder(" /home/Ann/ ", "/home/ann/"),
            fail(ErrorKind::invalid_input,
                 std::string("Refusing to start a session in /home/Ann/: that is the home folder, "
                             "not a folder of ours. Nothing was spawned.")));
  EXPECT_TRUE(choose_agent_folder("  ", "/home/ann").error().to_string().starts_with("No folder resolved"));
  EXPECT_EQ(choose_agent_folder("/cache/agent-cwd", "/home/ann"), std::filesystem::path("/cache/agent-cwd"));
}

TEST(AppPaths, AgentFolderLivesInTheVaultsCacheFolder) {
  ScopedEnv data("XDG_DATA_HOME", "/data");
  // The trailing slash is dropped before the cache key is formed, so "/home/ann/Quobel/" gives
  // "_home_ann_Quobel".
  EXPECT_EQ(agent_work_dir("/home/ann/Quobel/"),
            std::filesystem::path("/data/Quobel/Cache/vaults/_home_ann_Quobel/agent-cwd"));
}

// Then in the system's program folders (stood in by QUOBEL_PROGRAM_DIRS), never on PATH: the
// app runs it outside the agents' sandbox, and rounds write PATH's folders.
TEST(AppPaths, LocatesHelpersInResourcesThenInTheSystemsFolders) {
  TempDir dir;
  auto make_program = [](const std::filesystem::path& p) {
    std::filesystem::create_directories(p.parent_path());
    { std::ofstream(p) << "#!/bin/sh\n"; }
    ::chmod(p.c_str(), 0755);
  };
  // tool-x lies in two places to show which comes first, tool-y only in the program folders, and
  // tool-z only on PATH, where it must not be found.
  make_program(dir.path() / "res" / "tool-x");
  make_program(dir.path() / "path" / "tool-x");
  make_program(dir.path() / "path" / "tool-y");
  make_program(dir.path() / "planted" / "tool-z");
  ScopedEnv programs("QUOBEL_PROGRAM_DIRS", (dir.path() / "path").string());
  ScopedEnv path("PATH", (dir.path() / "planted").string());

  EXPECT_EQ(locate_helper_program("tool-x", dir.path() / "res"), (dir.path() / "res" / "tool-x").string());
  EXPECT_EQ(locate_helper_program("tool-y", dir.path() / "res"), (dir.path() / "path" / "tool-y").string());
  auto missing = locate_helper_program("tool-z", std::nullopt);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().to_string().starts_with(
      "tool-z is missing. This installation is damaged — reinstalling fixes it. "
      "Looked in: "))
      << missing.error().to_string();
  EXPECT_TRUE(missing.error().to_string().ends_with("/tool-z, the system's program folders (tool-z)"))
      << missing.error().to_string();
  // "res/tool-x" does exist under the folder passed in, so the refusal rests on the form of the
  // name and not on a failed search.
  for (const char* bad : {"", ".", "..", "../path/tool-y", "/bin/sh", "res/tool-x"})
    EXPECT_EQ(locate_helper_program(bad, dir.path()),
              fail(ErrorKind::invalid_input, std::string(bad) + " is not the name of a helper program."));
}

TEST(AppPaths, PicksTheWantedMoneySetExactlyOrTheFirst) {
  std::vector<MoneySet> sets = {{"home", "Home", std::nullopt}, {"shop", "Shop", "Ann"}};
  EXPECT_EQ(pick_money_set("shop", sets), "shop");
  EXPECT_EQ(selected_money_set(), "shop");
  // Slugs match by exact case: "Shop" is no set's slug, so the first set is taken.
  EXPECT_EQ(pick_money_set("Shop", sets), "home");
  EXPECT_EQ(selected_money_set(), "home");
  EXPECT_EQ(pick_money_set("shop", {}), "");
}

TEST(AppPaths, SmallTexts) {
  EXPECT_EQ(json_label_or_subject("", "", ""), R"({"label":"","subject":"","prefix":""})");
  EXPECT_EQ(step_session_name(StepSessionKind::install), "quobel-install");
  EXPECT_EQ(step_session_name(StepSessionKind::signin), "quobel-signin");
  EXPECT_EQ(step_session_name(StepSessionKind::claude_firstrun), "quobel-claude-firstrun");
}

}  // namespace
}  // namespace tavrin::desktop
