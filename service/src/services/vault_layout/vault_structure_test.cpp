/*
 * Checks vault scaffolding against real temporary folders: which folders and notes appear for
 * which switches, what survives a second pass, and which error or log line a blocked step gives.
 * Most failures are provoked by putting a plain file where a folder has to go. Whole-tree checks
 * compare sorted snapshots, so an unexpected extra entry fails them as surely as a missing one.
 */
#include "services/vault_layout/vault_structure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "base/log_capture.h"
#include "models/app_features.h"
#include "services/agent_files/instructions.h"
#include "services/vault_layout/vault_structure_test_util.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::services {
namespace {
namespace fs = std::filesystem;
using testing::TempVault;

// The switches ensure_vault_structure reads, all on, for the tests that run the pass twice.
constexpr models::AppFeatures kAllOn{
    .capture_time_logs = true, .generate_rollups = true, .time_reporting = true, .claude_code = true};

// Relies on the snapshot marking folders with a trailing "/". The result is sorted, since it comes
// out of a std::map.
std::vector<std::string> folders(const TempVault& v) {
  std::vector<std::string> out;
  for (const auto& [rel, text] : v.snapshot())
    if (rel.ends_with("/")) out.push_back(rel);
  return out;
}

TEST(SeedTexts, HaveTheirFixedSizes) {
  // Counts bytes, newlines included, so even a changed blank line in a seed shows up here.
  EXPECT_EQ(kInboxSeed.size(), 163u);
  EXPECT_EQ(kOrientationBoardSeed.size(), 237u);
  EXPECT_TRUE(
      kMoneyReadmeSeed.starts_with("# Money\n\nWhat Quobel reads and writes, in plain markdown: `round.md`"));
  EXPECT_TRUE(kMoneyReadmeSeed.ends_with("All of it stays on this computer.\n"));
}

TEST(CreateVaultStructure, ScaffoldsTheClassicTreeSeedsAndInstructions) {
  TempVault v;
  // The data folder does not exist yet, so this also covers creating the root itself.
  const fs::path data = v / "data";
  // Has to be alive before the call, as the log lines checked below are written during it.
  log::LogCapture capture;
  ASSERT_TRUE(create_vault_structure(data, false));

  for (const char* dir : {"Registry", "Media", "Notes/life/days", "Notes/life/weeks", "Notes/life/months",
                          "Notes/life/years", "Notes/life/time-tracking-rollups", "Notes/time-logs",
                          "Notes/todos", "Notes/diary", "Notes/.obsidian"})
    EXPECT_TRUE(fs::is_directory(data / dir)) << dir;
  // These come only from ensure_vault_structure; finding one here would mean the two entry points
  // had been mixed up.
  for (const char* absent : {"Notes/life/people", "Notes/life/places", "Notes/parsed-time-logs",
                             "Notes/money", ".claude/settings.json", ".claude/skills/money-act"})
    EXPECT_FALSE(fs::exists(data / absent)) << absent;
  EXPECT_EQ(v.read("data/Notes/todos/inbox.md"), kInboxSeed);
  EXPECT_EQ(v.read("data/Notes/orientation-board.md"), kOrientationBoardSeed);
  // The exact rendered text, because scaffolding does not repoint the file.
  EXPECT_EQ(v.read("data/CLAUDE.md"), render_agent_instructions());
  EXPECT_TRUE(v.exists("data/.claude/skills/quobel/SKILL.md"));
  EXPECT_TRUE(v.exists("data/.claude/skills/quobel/references/using-the-app.md"));
  EXPECT_TRUE(capture.contains("Created new CLAUDE.md at root"));
  EXPECT_TRUE(
      capture.contains("Data folder created at " + data.string() + " (mobile_sync=false, brand=quobel)"));
}

TEST(CreateVaultStructure, KeepsAnExistingInstructionFile) {
  TempVault v;
  v.write("CLAUDE.md", "mine\n");
  log::LogCapture capture;
  // Passing true covers the mobile-sync warning in the same run as the kept file.
  ASSERT_TRUE(create_vault_structure(v.path(), true));
  EXPECT_EQ(v.read("CLAUDE.md"), "mine\n");
  EXPECT_TRUE(capture.contains("Preserving existing CLAUDE.md at " + (v / "CLAUDE.md").string()));
  EXPECT_TRUE(
      capture.contains("Mobile sync symlinks not supported on this platform, creating regular Notes folder"));
  EXPECT_TRUE(capture.contains("(mobile_sync=true, brand=quobel)"));
}

TEST(CreateVaultStructure, BrandSkillFailureStopsBeforeInstructions) {
  TempVault v;
  // A file in the place of the skill folder makes install_brand_skill fail.
  v.write(".claude/skills/quobel", "a file where the skill folder goes");
  auto r = create_vault_structure(v.path(), false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "Failed to create .claude/skills/quobel/");
  // The missing file proves the order: the skill step returned its error before CLAUDE.md was
  // written.
  EXPECT_FALSE(v.exists("CLAUDE.md"));
}

TEST(CreateVaultStructure, FolderFailuresCarryTheirContext) {
  struct Case {
    const char* blocker;
    const char* context;
  };
  // The blocker is not always the folder named in the error. A file at Notes/life stops the first
  // folder below it, so the message names life/days. With Notes/diary blocked, the seven folders
  // ahead of it in the list are made first.
  for (const Case& c : {Case{"Registry", "Failed to create Registry directory"},
                        Case{"Media", "Failed to create Media directory"},
                        Case{"Notes/life", "Failed to create Notes/life/days"},
                        Case{"Notes/diary", "Failed to create Notes/diary"}}) {
    TempVault v;
    v.write(c.blocker, "file");
    auto r = create_vault_structure(v.path(), false);
    ASSERT_FALSE(r) << c.blocker;
    EXPECT_EQ(r.error().outermost(), c.context);
    // The context is added on top, and the system's own error stays reachable underneath.
    EXPECT_EQ(r.error().root_cause(), "Not a directory (os error 20)");
  }
}

TEST(EnsureVaultStructure, AllSwitchesOffMakesOnlyRegistryAndMedia) {
  TempVault v;
  log::LogCapture capture;
  ASSERT_TRUE(ensure_vault_structure(v.path(), {}, false));
  EXPECT_EQ(folders(v), (std::vector<std::string>{"Media/", "Registry/"}));
  EXPECT_TRUE(capture.contains("Feature folders ensured at " + v.path().string() +
                               " (rollups=false, time_logs=false, time_reporting=false, claude_code=false)"));
}

TEST(EnsureVaultStructure, EachSwitchMakesItsOwnFolders) {
  // What any single switch brings: Registry and Media, plus Notes with .obsidian, people and
  // places.
  const std::vector<std::string> base{
      "Media/",   "Notes/", "Notes/.obsidian/", "Notes/life/", "Notes/life/people/", "Notes/life/places/",
      "Registry/"};
  struct Case {
    models::AppFeatures features;
    std::vector<std::string> extra_folders;
    std::vector<std::string> files;
  };
  // claude_code is left out of this table, as it also writes the agent's files and has a test of
  // its own below.
  const Case cases[] = {
      {{.capture_time_logs = true}, {"Notes/parsed-time-logs/", "Notes/time-logs/"}, {}},
      {{.generate_rollups = true},
       {"Notes/life/days/", "Notes/life/months/", "Notes/life/weeks/", "Notes/life/years/"},
       {"Notes/orientation-board.md"}},
      {{.time_reporting = true}, {"Notes/life/time-tracking-rollups/"}, {}},
  };
  for (const Case& c : cases) {
    TempVault v;
    ASSERT_TRUE(ensure_vault_structure(v.path(), c.features, false));
    std::vector<std::string> expected = base;
    expected.insert(expected.end(), c.extra_folders.begin(), c.extra_folders.end());
    expected.insert(expected.end(), c.files.begin(), c.files.end());
    // The snapshot is in key order, so the expected list must be sorted the same way before the
    // two are compared. For time logs it then holds the seven base folders plus two.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> got;
    for (const auto& [rel, text] : v.snapshot()) got.push_back(rel);
    EXPECT_EQ(got, expected);
  }
}

TEST(EnsureVaultStructure, AgentSwitchCompletesTheVault) {
  TempVault v;
  ASSERT_TRUE(ensure_vault_structure(v.path(), {.claude_code = true}, false));
  EXPECT_EQ(v.read("Notes/todos/inbox.md"), kInboxSeed);
  EXPECT_TRUE(fs::is_directory(v / "Notes/diary"));
  std::string instructions = render_agent_instructions();
  // 20 is the length of ".quobel-reference.md", so exactly that name is swapped for the skill's
  // path, as the repoint step does. If the rendered text stopped naming it, find would give npos
  // and replace would throw std::out_of_range.
  instructions.replace(instructions.find(".quobel-reference.md"), 20, ".claude/skills/quobel/SKILL.md");
  EXPECT_EQ(v.read("CLAUDE.md"), instructions);
  for (const char* skill : {"quobel", "bug-report", "browser-automation", "money-act", "after-close",
                            "money-pictures", "money-data-request", "money-research"})
    EXPECT_TRUE(v.exists(std::string(".claude/skills/") + skill + "/SKILL.md")) << skill;
  EXPECT_TRUE(v.exists(".claude/settings.json"));
  for (const char* sub : {"items", "reports", "rows", "evidence", "lines", "asks", "raw"})
    EXPECT_TRUE(fs::is_directory(v / (std::string("Notes/money/") + sub))) << sub;
  EXPECT_EQ(v.read("Notes/money/README.md"), kMoneyReadmeSeed);
  // The board is seeded by generate_rollups, which is off here.
  EXPECT_FALSE(v.exists("Notes/orientation-board.md"));
}

TEST(EnsureVaultStructure, SecondPassChangesOnlyWhatTheServiceRefreshes) {
  TempVault v;
  ASSERT_TRUE(ensure_vault_structure(v.path(), kAllOn, false));
  // Holds paths and bytes but no timestamps, so a file rewritten with the same content still
  // counts as unchanged.
  const auto first = v.snapshot();
  ASSERT_TRUE(ensure_vault_structure(v.path(), kAllOn, false));
  EXPECT_EQ(v.snapshot(), first);
}

TEST(EnsureVaultStructure, SeedNotesAreNeverRewrittenButComeBackWhenDeleted) {
  TempVault v;
  ASSERT_TRUE(ensure_vault_structure(v.path(), kAllOn, false));
  // An empty note is the edge case: it exists, so it must not be seeded again.
  v.write("Notes/todos/inbox.md", "");
  v.write("Notes/money/README.md", "my own words\n");
  fs::remove(v / "Notes/orientation-board.md");
  ASSERT_TRUE(ensure_vault_structure(v.path(), kAllOn, false));
  EXPECT_EQ(v.read("Notes/todos/inbox.md"), "");
  EXPECT_EQ(v.read("Notes/money/README.md"), "my own words\n");
  EXPECT_EQ(v.read("Notes/orientation-board.md"), kOrientationBoardSeed);
}

TEST(EnsureVaultStructure, CompletesAVaultScaffoldedEarlier) {
  TempVault v;
  ASSERT_TRUE(create_vault_structure(v.path(), false));
  ASSERT_TRUE(ensure_vault_structure(v.path(), {.claude_code = true}, false));
  // Scaffolding left the old reference name in the file; the agent pass has to replace it without
  // creating the file anew.
  const std::string instructions = v.read("CLAUDE.md");
  EXPECT_THAT(instructions, Not(HasSubstr(".quobel-reference.md")));
  EXPECT_THAT(instructions, HasSubstr("`.claude/skills/quobel/SKILL.md`"));
  EXPECT_TRUE(v.exists(".claude/skills/money-act/SKILL.md"));
}

TEST(EnsureVaultStructure, AFailingHomeGuardIsLoggedAndThePassGoesOn) {
  TempVault v;
  // Invalid JSON makes the guard step fail. The file must come through the pass byte for byte.
  v.write(".claude/settings.json", "{broken");
  log::LogCapture capture;
  ASSERT_TRUE(ensure_vault_structure(v.path(), {.claude_code = true}, false));
  EXPECT_EQ(v.read(".claude/settings.json"), "{broken");
  bool logged = false;
  // Matches only the fixed start of the line, leaving the wording of the guard's own error open.
  for (const std::string& line : capture.lines())
    logged = logged || line.starts_with("ERROR tavrin::services::vault_service: home guard: ");
  EXPECT_TRUE(logged);
  // The vault skills and the money folder are made after the guard, so finding both shows that the
  // pass carried on.
  EXPECT_TRUE(v.exists(".claude/skills/money-research/SKILL.md"));
  EXPECT_TRUE(v.exists("Notes/money/README.md"));
}

TEST(EnsureVaultStructure, NotesLinkToAFolderIsUsedAsItIs) {
  TempVault v;
  // The target exists, so the link resolves and no fallback is due.
  fs::create_directories(v / "phone");
  fs::create_directory_symlink(v / "phone", v / "Notes");
  log::LogCapture capture;
  ASSERT_TRUE(ensure_vault_structure(v.path(), {.claude_code = true}, vault_notes_is_symlink(v.path())));
  EXPECT_TRUE(fs::is_symlink(v / "Notes"));
  // Read through the target's own path, which shows that the notes were written behind the link.
  EXPECT_EQ(v.read("phone/todos/inbox.md"), kInboxSeed);
  EXPECT_FALSE(capture.contains("Mobile sync symlinks"));
}

TEST(EnsureVaultStructure, DanglingNotesLinkFallsBackWithAWarning) {
  TempVault v;
  fs::create_directory_symlink(v / "gone", v / "Notes");
  ASSERT_TRUE(vault_notes_is_symlink(v.path()));
  log::LogCapture capture;
  // Only the classic tree makes life/days, not capture_time_logs, so finding that folder below
  // shows that the fallback ran.
  auto r = ensure_vault_structure(v.path(), {.capture_time_logs = true}, true);
  EXPECT_TRUE(
      capture.contains("Mobile sync symlinks not supported on this platform, creating regular Notes folder"));
  // The classic tree is attempted through the link: either the link's target gets made, or the
  // first folder step reports why not.
  if (r) {
    EXPECT_TRUE(fs::is_directory(v / "Notes/life/days"));
  } else {
    EXPECT_EQ(r.error().outermost(), "Failed to create Notes/life/days");
  }
}

TEST(VaultNotesIsSymlink, SeesOnlyLinks) {
  TempVault v;
  // First with no Notes at all, then with a plain folder.
  EXPECT_FALSE(vault_notes_is_symlink(v.path()));
  fs::create_directories(v / "Notes");
  EXPECT_FALSE(vault_notes_is_symlink(v.path()));
}

TEST(EnsureMoneyFolder, ReturnsTheBareFileSystemError) {
  TempVault v;
  v.write("Notes/money/items", "file");
  auto r = ensure_money_folder(v.path());
  ASSERT_FALSE(r);
  // One message only: the money folder calls make_dirs directly, without the context that make_dir
  // adds.
  EXPECT_EQ(r.error().messages(), std::vector<std::string>{"Not a directory (os error 20)"});
}

}  // namespace
}  // namespace tavrin::services
