#include "platform/program_lookup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/scratch_dir.h"

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;

TEST(ProgramLookup, OnlyARegularFileWeMayRun) {
  const ScratchDir dir_scratch("lookup", fs::temp_directory_path());
  const fs::path dir = dir_scratch.path();
  fs::create_directories(dir / "folder");
  auto make = [&](const std::string& name, fs::perms perms) {
    std::ofstream(dir / name) << "#!/bin/sh\n";
    fs::permissions(dir / name, perms);
  };
  make("tool", fs::perms::owner_all);
  make("tool.exe", fs::perms::owner_all);  // no extension is tried on Linux
  make("plain", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(dir / "tool", dir / "link");

  EXPECT_EQ(program_name_candidates(dir, "tool"), dir / "tool");
  EXPECT_EQ(program_name_candidates(dir, "plain"), std::nullopt);
  EXPECT_EQ(program_name_candidates(dir, "link"), std::nullopt);
  EXPECT_EQ(program_name_candidates(dir, "folder"), std::nullopt);
  EXPECT_EQ(program_name_candidates(dir, "missing"), std::nullopt);
}

TEST(ProgramLookup, BesideTheRunningExecutable) {
  auto self = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(find_program_beside_exe(self.filename().string()), self);
  EXPECT_EQ(find_program_beside_exe("no-such-program-here"), std::nullopt);
}

TEST(ProgramLookup, OnPathFirstFolderWithARunnableFile) {
  const ScratchDir dir_scratch("path-lookup", fs::temp_directory_path());
  const fs::path dir = dir_scratch.path();
  for (const char* sub : {"a", "b", "c"}) fs::create_directories(dir / sub);
  std::ofstream(dir / "a" / "tool") << "#!/bin/sh\n";  // not runnable: skipped
  std::ofstream(dir / "c" / "tool") << "#!/bin/sh\n";
  fs::permissions(dir / "c" / "tool", fs::perms::owner_all);
  fs::create_symlink(dir / "c" / "tool", dir / "b" / "tool");  // installers link into PATH

  const char* old = std::getenv("PATH");
  const std::string saved = old ? old : "";
  ::setenv("PATH",
           ("::relative:" + (dir / "a").string() + ":" + (dir / "b").string() + ":" + (dir / "c").string())
               .c_str(),
           1);
  EXPECT_EQ(find_program_on_path("tool"), dir / "b" / "tool");
  EXPECT_EQ(find_program_on_path("missing"), std::nullopt);
  EXPECT_EQ(find_program_on_path("b/tool"), std::nullopt);
  ::setenv("PATH", saved.c_str(), 1);
}

}  // namespace
}  // namespace tavrin::platform
