/*
 * Plants small shell scripts in scratch folders and checks which of them each lookup returns, from
 * a search of one named folder up to the trusted system folders. The last two tests cover the
 * trusted lookups, and one of them also starts real child processes. PATH and QUOBEL_PROGRAM_DIRS
 * belong to the whole process, so a test that sets one must put the old value back before the next
 * test runs.
 */
#include "platform/program_lookup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/child_process.h"
#include "platform/scratch_dir.h"

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;

TEST(ProgramLookup, OnlyARegularFileWeMayRun) {
  const ScratchDir dir_scratch("lookup", fs::temp_directory_path());
  const fs::path dir = dir_scratch.path();
  fs::create_directories(dir / "folder");
  // The stream is a temporary, closed at the end of its statement; permissions() then replaces the
  // whole mode, so the umask has no say in it.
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
  // The link's target is runnable, so being a link is all that rules it out.
  EXPECT_EQ(program_name_candidates(dir, "link"), std::nullopt);
  EXPECT_EQ(program_name_candidates(dir, "folder"), std::nullopt);
  EXPECT_EQ(program_name_candidates(dir, "missing"), std::nullopt);
}

TEST(ProgramLookup, BesideTheRunningExecutable) {
  // The test binary itself is the program to find, so nothing is planted beside it.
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
  // Two empty entries and "relative" are passed over, a/tool has no execute bit, and b/tool is
  // returned under the link's own path, not as c/tool. EXPECT carries on after a failure, so PATH
  // is still restored below.
  EXPECT_EQ(find_program_on_path("tool"), dir / "b" / "tool");
  EXPECT_EQ(find_program_on_path("missing"), std::nullopt);
  EXPECT_EQ(find_program_on_path("b/tool"), std::nullopt);
  ::setenv("PATH", saved.c_str(), 1);
}

// Sets a variable for one test and puts the old value back.
class VariableForTest {
 public:
  VariableForTest(const char* name, const std::string& value) : name_(name) {
    // Copied into a string before setenv, which may invalidate the pointer getenv gave.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // Runs on an early return from a failed ASSERT too.
  ~VariableForTest() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; the tests pass literals.
  const char* name_;
  // Empty when the variable was unset, which the destructor restores as unset and not as an empty
  // value.
  std::optional<std::string> old_;
};

// A round can write every folder of the person's and PATH's own: what runs outside the agents'
// sandbox comes only from the system's program folders, whatever PATH says.
TEST(TrustedPrograms, PlantedOnPathNeverRuns) {
  const ScratchDir scratch("planted", fs::temp_directory_path());
  const fs::path dir = scratch.path();
  for (const char* name : {"true", "git", "tmux", "no-such-system-program"}) {
    // Each script leaves a trace in "ran", whichever of them is started.
    std::ofstream(dir / name) << "#!/bin/sh\necho planted >>'" << (dir / "ran").string() << "'\n";
    fs::permissions(dir / name, fs::perms::owner_all);
  }
  // The planted folder comes first, so a plain PATH search would pick its programs.
  const VariableForTest path("PATH", dir.string() + ":/usr/bin:/bin");

  const auto found = find_trusted_program("true");
  ASSERT_TRUE(found);
  EXPECT_NE(found->parent_path(), dir);
  EXPECT_TRUE(is_trusted_program_place(*found));
  EXPECT_EQ(find_trusted_program("no-such-system-program"), std::nullopt);
  // Joined to a folder, "" and "." name the folder itself, ".." its parent, and "bin/true"
  // something deeper.
  for (const std::string name : {"", ".", "..", "bin/true"})
    EXPECT_EQ(find_trusted_program(name), std::nullopt) << name;

  // A temporary folder is writable by everyone, so nothing in it counts.
  EXPECT_FALSE(is_trusted_program_place(dir / "true"));
  EXPECT_FALSE(is_trusted_program_place(dir / "missing"));
  fs::create_symlink(dir / "true", dir / "link");
  EXPECT_FALSE(is_trusted_program_place(dir / "link"));

  ChildSpec spec;
  spec.argv = {"true"};
  auto ran = run_child(spec);
  ASSERT_TRUE(ran) << ran.error().to_string();
  EXPECT_TRUE(ran->success());
  spec.argv = {"no-such-system-program"};
  EXPECT_FALSE(run_child(spec));
  // The planted "true" would exit 0 as well, so success() cannot tell the two apart; the absent
  // trace file does.
  EXPECT_FALSE(fs::exists(dir / "ran"));
}

TEST(TrustedPrograms, TestFoldersInPlaceOfTheSystemsAndBoundReadOnly) {
  const ScratchDir scratch("stand-ins", fs::temp_directory_path());
  // Made link-free because the expected trees are compared as link-free paths.
  const fs::path dir = fs::canonical(scratch.path());
  std::ofstream(dir / "true") << "#!/bin/sh\nexit 3\n";
  fs::permissions(dir / "true", fs::perms::owner_all);
  const VariableForTest stand_ins("QUOBEL_PROGRAM_DIRS", "relative:" + dir.string() + ":/no/such/folder");

  EXPECT_EQ(trusted_program_folders(), std::vector<fs::path>{dir});
  EXPECT_EQ(find_trusted_program("true"), dir / "true");
  // The system's sh is not found: the variable replaces the system folders, it does not add to
  // them.
  EXPECT_EQ(find_trusted_program("sh"), std::nullopt);
  // A scratch folder like the one refused in the test above; being listed in the variable is what
  // makes it count.
  EXPECT_TRUE(is_trusted_program_place(dir / "true"));
  const auto trees = trusted_program_trees();
  for (const fs::path& tree : {fs::path("/usr"), fs::path("/etc"), dir,
                               fs::canonical(fs::read_symlink("/proc/self/exe").parent_path())})
    EXPECT_NE(std::find(trees.begin(), trees.end(), tree), trees.end()) << tree;
  // A merged /usr leaves /bin a link: bound through /usr already.
  if (fs::is_symlink("/bin")) {
    EXPECT_EQ(std::find(trees.begin(), trees.end(), fs::path("/bin")), trees.end());
  }
}

}  // namespace
}  // namespace tavrin::platform
