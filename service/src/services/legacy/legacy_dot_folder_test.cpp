#include "services/legacy/legacy_dot_folder.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.h"

namespace tavrin::services {
namespace {
namespace fs = std::filesystem;

using Vault = testing::TempDir;

TEST(MoveLegacyDotFolder, MovesOnlyIntoAFreeName) {
  Vault v;
  fs::create_directories(v / ".tavrin/sub");
  auto moved = move_legacy_dot_folder(v.path(), ".quobel");
  ASSERT_TRUE(std::holds_alternative<legacy_folder::Moved>(moved));
  EXPECT_EQ(std::get<legacy_folder::Moved>(moved).path, v / ".quobel");
  EXPECT_TRUE(fs::is_directory(v / ".quobel/sub"));
  EXPECT_FALSE(fs::exists(v / ".tavrin"));
  // Moved already: nothing left to do.
  EXPECT_TRUE(
      std::holds_alternative<legacy_folder::NothingToDo>(move_legacy_dot_folder(v.path(), ".quobel")));
}

TEST(MoveLegacyDotFolder, LeavesEverythingAloneOtherwise) {
  struct Case {
    const char* name;
    void (*make)(const Vault&);
    const char* edition;
    std::size_t want;  // index of the expected alternative
  };
  const Case cases[] = {
      {"both folders",
       [](const Vault& v) { fs::create_directories(v / ".tavrin"), fs::create_directories(v / ".quobel"); },
       ".quobel", 1},
      {"a file under the new name",
       [](const Vault& v) { fs::create_directories(v / ".tavrin"), std::ofstream(v / ".quobel") << "x"; },
       ".quobel", 1},
      {"a dangling link under the new name",
       [](const Vault& v) {
         fs::create_directories(v / ".tavrin"), fs::create_symlink(v / "gone", v / ".quobel");
       },
       ".quobel", 1},
      {"legacy is a file", [](const Vault& v) { std::ofstream(v / ".tavrin") << "x"; }, ".quobel", 0},
      {"no legacy folder", [](const Vault&) {}, ".quobel", 0},
      {"the edition is the legacy one", [](const Vault& v) { fs::create_directories(v / ".tavrin"); },
       ".tavrin", 0},
  };
  for (const auto& c : cases) {
    Vault v;
    c.make(v);
    const bool had_tavrin = fs::exists(fs::symlink_status(v / ".tavrin"));
    EXPECT_EQ(move_legacy_dot_folder(v.path(), c.edition).index(), c.want) << c.name;
    EXPECT_EQ(fs::exists(fs::symlink_status(v / ".tavrin")), had_tavrin) << c.name;
  }
}

TEST(MoveLegacyDotFolder, FailedRenameReportsTheError) {
  Vault v;
  fs::create_directories(v / ".tavrin");
  // A folder cannot move into itself.
  auto result = move_legacy_dot_folder(v.path(), ".tavrin/.quobel");
  ASSERT_TRUE(std::holds_alternative<legacy_folder::Failed>(result));
  EXPECT_EQ(std::get<legacy_folder::Failed>(result).error, std::errc::invalid_argument);
  EXPECT_TRUE(fs::is_directory(v / ".tavrin"));
  EXPECT_FALSE(fs::exists(v / ".tavrin/.quobel"));
}

}  // namespace
}  // namespace tavrin::services
