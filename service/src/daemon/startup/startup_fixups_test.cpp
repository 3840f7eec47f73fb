/*
 * Covers the user-name rule, the move of the legacy dot folder and the choice of a vault folder,
 * the last two on real folders in temporary directories. The move returns nothing, so its results
 * are read from the disk and from captured log lines.
 */
#include "daemon/startup/startup_fixups.h"

#include <gtest/gtest.h>

#include "base/log_capture.h"
#include "daemon/startup/vault_folder_choice.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::daemon {
namespace {
namespace fs = std::filesystem;
using ::tavrin::testing::TempDir;
using ::tavrin::testing::write_file;

TEST(BootstrapUserName, FallsBackAndStaysOneFolderNamePart) {
  struct Case {
    const char* user;
    const char* logname;
    std::string want;
  };
  // The rows go from both values usable, through each fallback, to the character replacement. In
  // "../../etc" only the slashes change; the dots stay, but without a separator the result is a
  // single path part.
  const Case cases[] = {
      {"ana", "bob", "ana"},
      {nullptr, "bob", "bob"},
      {"", "bob", "bob"},
      {nullptr, nullptr, "user"},
      {"\xff\xfe", nullptr, "user"},
      {"élan", nullptr, "élan"},
      {"../../etc", nullptr, "..-..-etc"},
      {"a\\b\nc", nullptr, "a-b-c"},
  };
  for (const auto& c : cases) EXPECT_EQ(bootstrap_user_name_from(c.user, c.logname), c.want);
}

TEST(LegacyDotFolder, MovedOnlyWhenTheEditionNameIsFree) {
  TempDir dir;
  log::LogCapture logs;
  fs::create_directories(dir / "v1/.tavrin/sub");
  migrate_vault_config_dir_best_effort((dir / "v1").string());
  EXPECT_TRUE(fs::exists(dir / "v1/.quobel/sub"));
  EXPECT_FALSE(fs::exists(dir / "v1/.tavrin"));
  EXPECT_TRUE(logs.contains("Migrated vault config directory"));

  fs::create_directories(dir / "v2/.tavrin");
  // A plain file under the new name counts as taken just as a folder does, so nothing is moved or
  // overwritten.
  write_file(dir / "v2/.quobel", "a file standing under the name");
  migrate_vault_config_dir_best_effort((dir / "v2").string());
  EXPECT_TRUE(fs::is_directory(dir / "v2/.tavrin"));
  EXPECT_TRUE(fs::is_regular_file(dir / "v2/.quobel"));
  EXPECT_TRUE(logs.contains("has BOTH .tavrin and .quobel"));

  // Nothing to do: no root, a missing root, no legacy folder.
  migrate_vault_config_dir_best_effort("");
  // The last check of this test also makes sure that the call did not create the missing root.
  migrate_vault_config_dir_best_effort((dir / "missing").string());
  fs::create_directories(dir / "v3");
  migrate_vault_config_dir_best_effort((dir / "v3").string());
  EXPECT_FALSE(fs::exists(dir / "v3/.quobel"));
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(ChooseVaultFolder, FreeEmptyOrOurOwnFolderIsUsed) {
  TempDir dir;
  auto missing = choose_vault_folder(dir / "Quobel");
  EXPECT_EQ(missing.kind, VaultFolderKind::UseAsIs);
  EXPECT_EQ(missing.chosen, dir / "Quobel");

  fs::create_directories(dir / "Quobel");
  EXPECT_EQ(choose_vault_folder(dir / "Quobel").kind, VaultFolderKind::UseAsIs);

  // `other.txt` keeps the folder from being plainly empty or holding only known names, and a new
  // directory for each marker shows that one marker is enough.
  for (const char* marker : {"Notes", ".tavrin", "Registry"}) {
    TempDir d;
    fs::create_directories(d / "Quobel" / marker);
    write_file(d / "Quobel/other.txt", "x");
    auto c = choose_vault_folder(d / "Quobel");
    EXPECT_EQ(c.kind, VaultFolderKind::ExistingVault) << marker;
    EXPECT_EQ(c.chosen, d / "Quobel");
  }
  // Markers are compared case-sensitively.
  TempDir lower;
  fs::create_directories(lower / "Quobel/notes");
  EXPECT_EQ(choose_vault_folder(lower / "Quobel").kind, VaultFolderKind::Alternative);
}

TEST(ChooseVaultFolder, TakenFolderGetsTheFirstFreeNumberAndNeverATakenOne) {
  TempDir dir;
  write_file(dir / "Quobel/letter.txt", "mine");
  auto c = choose_vault_folder(dir / "Quobel");
  EXPECT_EQ(c.kind, VaultFolderKind::Alternative);
  EXPECT_EQ(c.proposed, dir / "Quobel");
  EXPECT_EQ(c.chosen, dir / "Quobel 2");

  // "Quobel 2" is empty and still skipped: an empty folder is accepted only under the proposed
  // name, not as a numbered alternative. With a file at 3, the first free number is 4.
  fs::create_directories(dir / "Quobel 2");
  write_file(dir / "Quobel 3", "a file");
  EXPECT_EQ(choose_vault_folder(dir / "Quobel").chosen, dir / "Quobel 4");

  // With 2 and 3 taken above, this fills every number up to 99. The search then gives up with an
  // empty path, so a caller has to look at `kind` before using `chosen`.
  for (int n = 4; n <= 99; ++n) fs::create_directories(dir / ("Quobel " + std::to_string(n)));
  auto none = choose_vault_folder(dir / "Quobel");
  EXPECT_EQ(none.kind, VaultFolderKind::NoFreeFolder);
  EXPECT_TRUE(none.chosen.empty());

  // A file where the folder should be is taken too.
  TempDir other;
  write_file(other / "Quobel", "a file");
  EXPECT_EQ(choose_vault_folder(other / "Quobel").chosen, other / "Quobel 2");
}

}  // namespace
}  // namespace tavrin::daemon
