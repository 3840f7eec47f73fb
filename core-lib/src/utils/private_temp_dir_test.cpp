/*
 * Checks the scratch folder's place, mode and removal, and the order in which base folders are
 * tried, with the environment variables replaced for each test's scope.
 */
#include "utils/private_temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace tavrin::utils {
namespace {

namespace fs = std::filesystem;

TEST(PrivateTempDirTest, PrivateUnderRuntimeDirAndGoneWithItsFiles) {
  testing::TempDir base;
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", base.path().string());
  fs::path kept;
  {
    auto dir = PrivateTempDir::create("health");
    ASSERT_TRUE(dir) << dir.error();
    // Copied, because the path is checked after the handle has gone.
    kept = dir->path();
    EXPECT_EQ(kept.parent_path(), base.path());
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::ofstream(kept / "export.xml") << "x";
    // Two handles leave the scope, but only the moved-to one still names the folder.
    auto moved = std::move(*dir);
    EXPECT_EQ(moved.path(), kept);
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(PrivateTempDirTest, FallsBackToTmpdirThenTmp) {
  testing::TempDir base;
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (base.path() / "missing").string());
  {
    testing::ScopedEnv tmpdir("TMPDIR", base.path().string());
    EXPECT_EQ(private_temp_base(), base.path());
  }
  // An empty TMPDIR counts as unset, and the runtime folder named above does not exist, so /tmp is
  // left.
  testing::ScopedEnv tmpdir("TMPDIR", "");
  EXPECT_EQ(private_temp_base(), fs::path("/tmp"));
}

}  // namespace
}  // namespace tavrin::utils
