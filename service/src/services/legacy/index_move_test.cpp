#include "services/legacy/index_move.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "base/log_capture.h"
#include "testing/temp_dir.h"
#include "utils/files/service_folders.h"

namespace tavrin::services {
namespace {
namespace fs = std::filesystem;

class LegacyIndexMoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.path();
    fs::create_directories(root_ / "Cache");
  }
  void touch(const fs::path& p) { std::ofstream(p) << "x"; }
  ::tavrin::testing::TempDir scratch_{"legacy-index"};
  fs::path root_;
  utils::ScopedServiceFolders folders_{utils::ServiceFolders{}};  // no configuration folder override
};

TEST_F(LegacyIndexMoveTest, MovesDatabaseAndSidecarsOnce) {
  fs::path base = root_ / "Cache", vault = base / "vaults" / "_v";
  touch(base / "registry_index.sqlite");
  touch(base / "registry_index.sqlite-wal");
  log::LogCapture capture;
  migrate_legacy_index_files(base, vault);
  EXPECT_TRUE(fs::exists(vault / "registry_index.sqlite"));
  EXPECT_TRUE(fs::exists(vault / "registry_index.sqlite-wal"));
  EXPECT_FALSE(fs::exists(vault / "registry_index.sqlite-shm"));
  EXPECT_FALSE(fs::exists(base / "registry_index.sqlite"));
  EXPECT_EQ(capture.lines().size(), 2u);
  EXPECT_TRUE(capture.contains("Migrated "));
}

TEST_F(LegacyIndexMoveTest, LeavesAnExistingPerVaultDatabaseAlone) {
  fs::path base = root_ / "Cache", vault = base / "vaults" / "_v";
  fs::create_directories(vault);
  touch(base / "registry_index.sqlite");
  touch(vault / "registry_index.sqlite");
  migrate_legacy_index_files(base, vault);
  EXPECT_TRUE(fs::exists(base / "registry_index.sqlite"));
}

TEST_F(LegacyIndexMoveTest, PrivateConfigDirectoryTurnsTheMoveOff) {
  fs::path base = root_ / "Cache", vault = base / "vaults" / "_v";
  touch(base / "registry_index.sqlite");
  {
    utils::ScopedServiceFolders config_dir(utils::service_folders_under(root_, root_ / "cfg"));
    migrate_legacy_index_files(base, vault);
  }
  EXPECT_FALSE(fs::exists(vault));
}

}  // namespace
}  // namespace tavrin::services
