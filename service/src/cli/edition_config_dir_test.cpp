/*
 * Exercises the upward search on real folders in a scratch directory, then its adoption into
 * TV_CONFIG_DIR. The last test changes the working directory and the environment, which belong to
 * the whole process, so it saves both beforehand and puts them back at the end.
 */
#include "cli/edition_config_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "testing/temp_dir.h"

namespace tavrin::cli {
namespace {

namespace fs = std::filesystem;

class EditionConfigDirTest : public ::testing::Test {
 protected:
  // Makes `dir` (relative to the scratch root), with a config.json inside when asked.
  fs::path make(const std::string& dir, bool with_config) {
    fs::create_directories(root_ / dir);
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // search looks for it.
    if (with_config) std::ofstream(root_ / dir / "config.json") << "{}";
    return root_ / dir;
  }

  ::tavrin::testing::TempDir scratch_{"quobel-cfgdir"};
  // Initialised from scratch_, so it must stay declared after it.
  const fs::path root_ = scratch_.path();
};

TEST_F(EditionConfigDirTest, NearestDotFolderWins) {
  auto vault = make("vault/.quobel", true);
  auto deep = make("vault/a/b", false);
  EXPECT_EQ(find_edition_config_dir(deep), vault);
  EXPECT_EQ(find_edition_config_dir(root_ / "vault"), vault);
}

TEST_F(EditionConfigDirTest, NearestDotFolderWithoutConfigStopsTheSearch) {
  make("outer/.quobel", true);
  make("outer/inner/.quobel", false);
  auto deep = make("outer/inner/x", false);
  EXPECT_EQ(find_edition_config_dir(deep), std::nullopt);
}

// The .tavrin folder comes first in the order but holds no config.json, so it is passed over. Both
// .kovrix and .quobel hold one, and the earlier name wins.
TEST_F(EditionConfigDirTest, FirstNameInOrderThatHoldsConfig) {
  make("v/.tavrin", false);
  auto kovrix = make("v/.kovrix", true);
  make("v/.quobel", true);
  EXPECT_EQ(find_edition_config_dir(root_ / "v"), kovrix);
}

TEST_F(EditionConfigDirTest, FileNamedLikeDotFolderIsIgnored) {
  auto vault = make("v/.quobel", true);
  make("v/sub", false);
  std::ofstream(root_ / "v/sub/.tavrin") << "not a folder";
  EXPECT_EQ(find_edition_config_dir(root_ / "v/sub"), vault);
}

TEST_F(EditionConfigDirTest, AdoptSetsTheVariableOnlyWhenUnset) {
  auto vault = make("vault/.quobel", true);
  auto deep = make("vault/a/b", false);
  auto saved_cwd = fs::current_path();
  const char* saved = getenv("TV_CONFIG_DIR");
  // Copied into a string because the pointer from getenv may no longer hold the old value after
  // the setenv and unsetenv calls below.
  std::optional<std::string> saved_env = saved ? std::optional<std::string>(saved) : std::nullopt;
  fs::current_path(deep);

  unsetenv("TV_CONFIG_DIR");
  adopt_edition_config_dir();
  ASSERT_NE(getenv("TV_CONFIG_DIR"), nullptr);
  EXPECT_EQ(fs::path(getenv("TV_CONFIG_DIR")), vault);

  setenv("TV_CONFIG_DIR", "/nowhere/at/all", 1);
  adopt_edition_config_dir();
  EXPECT_STREQ(getenv("TV_CONFIG_DIR"), "/nowhere/at/all");

  fs::current_path(saved_cwd);
  if (saved_env) {
    setenv("TV_CONFIG_DIR", saved_env->c_str(), 1);
  } else {
    unsetenv("TV_CONFIG_DIR");
  }
}

}  // namespace
}  // namespace tavrin::cli
