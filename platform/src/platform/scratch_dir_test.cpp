/*
 * Exercises scratch folders on the real file system: where they are made, their mode, who owns
 * them after a move or release, and how they are removed. Each test that needs a base makes one as
 * a scratch folder too, so whatever is left below it goes at the end of the test. Environment
 * variables are changed only through a helper that restores them, since they are shared by the
 * whole process.
 */
#include "platform/scratch_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;

// Runs `body` with the variables set as given (none: unset), then puts back what was there.
template <typename Body>
void with_env(std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars, Body body) {
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
  for (const auto& [name, value] : vars) {
    // Copied into a string before the change, because setenv may invalidate the pointer getenv
    // returned.
    const char* old = std::getenv(name);
    saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  // A failed ASSERT in the body returns from the lambda only, so the variables are still put back.
  body();
  for (const auto& [name, value] : saved)
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
}

TEST(ScratchDirTest, PrivateUnderRuntimeDirAndGoneWithItsFiles) {
  ScratchDir base("scratch-base", fs::temp_directory_path());
  fs::path kept;
  with_env({{"XDG_RUNTIME_DIR", base.path().string()}}, [&] {
    auto dir = ScratchDir::create("health");
    ASSERT_TRUE(dir) << dir.error().to_string();
    kept = dir->path();
    EXPECT_EQ(kept.parent_path(), base.path());
    EXPECT_TRUE(kept.filename().string().starts_with("health-"));
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::ofstream(kept / "export.xml") << "x";
    // The new handle is destroyed at the end of the lambda and takes the folder with it; the
    // emptied one removes nothing. The check after the lambda relies on this.
    auto moved = std::move(*dir);
    EXPECT_EQ(moved.path(), kept);
    EXPECT_TRUE(dir->path().empty());
  });
  EXPECT_FALSE(fs::exists(kept));

  // A released folder stays for its new owner.
  fs::path released = ScratchDir("kept", base.path()).release();
  // The temporary handle is already destroyed here, so the folder exists only because release
  // emptied it first.
  EXPECT_TRUE(fs::is_directory(released));
}

// What a sandbox leaves in it goes too, a folder closed to its owner included, and a link in it
// goes as itself: what it points to stays.
TEST(ScratchDirTest, GoesWholeThroughNoLink) {
  ScratchDir base("scratch-base", fs::temp_directory_path());
  std::ofstream(base / "outside") << "the person's";
  fs::path gone;
  {
    ScratchDir dir("probe", base.path());
    gone = dir.path();
    fs::create_directories(dir / "upper" / "work" / "work");
    std::ofstream(dir.path() / "upper" / "work" / "work" / "file") << "x";
    // With mode 0 even the owner cannot list the folder, so a plain recursive delete by an
    // ordinary user would stop here.
    ASSERT_EQ(::chmod((dir.path() / "upper" / "work" / "work").c_str(), 0), 0);
    fs::create_symlink(base / "outside", dir / "link");
    fs::create_directory_symlink(base.path(), dir / "folder-link");
  }
  // symlink_status does not follow links, so a link left at that path would count as existing too.
  EXPECT_FALSE(fs::exists(fs::symlink_status(gone)));
  EXPECT_TRUE(fs::is_regular_file(base / "outside"));
}

TEST(ScratchDirTest, FallsBackToTmpdirThenTmp) {
  ScratchDir base("scratch-base", fs::temp_directory_path());
  // A runtime folder that is set but missing is passed over for TMPDIR.
  with_env({{"XDG_RUNTIME_DIR", (base.path() / "missing").string()}, {"TMPDIR", base.path().string()}},
           [&] { EXPECT_EQ(private_temp_base(), base.path()); });
  // Unset and empty are both skipped, which leaves /tmp.
  with_env({{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", ""}},
           [] { EXPECT_EQ(private_temp_base(), fs::path("/tmp")); });
}

TEST(ScratchDirTest, FailureIsReportedOrThrown) {
  // Two levels are missing and mkdtemp creates only the last component, so both ways of making a
  // folder fail with ENOENT.
  const fs::path missing = fs::temp_directory_path() / "no-such-scratch-base" / "deeper";
  auto made = ScratchDir::create("x", missing);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), Error(ErrorKind::io, "No such file or directory"));
  EXPECT_THROW(ScratchDir("x", missing), std::system_error);
}

}  // namespace
}  // namespace tavrin::platform
