#include "test_main/test_environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/scratch_dir.h"

namespace tavrin::testing {

namespace fs = std::filesystem;

fs::path scratch_root() {
  const char* set = std::getenv("TMPDIR");
  if (set != nullptr && *set != '\0') {
    std::error_code ec;
    const fs::path real = fs::canonical(set, ec);
    const std::string text = real.string();
    for (std::string_view hidden : {"/tmp", "/var/tmp"})
      if (!ec && text == hidden) return real;
  }
  return "/tmp";
}

namespace {

// Names the program's scratch folder to the programs it starts: a death test's child runs this
// main again and must find the folders its parent's cases were set up in.
constexpr const char* kProgramFolder = "QUOBEL_TEST_PROGRAM_FOLDER";

// Each variable and the folder below the program's scratch folder it names.
constexpr std::pair<const char*, const char*> kFolders[] = {
    {"HOME", "home"},
    {"XDG_CONFIG_HOME", "config"},
    {"XDG_DATA_HOME", "data"},
    {"XDG_CACHE_HOME", "cache"},
    {"XDG_STATE_HOME", "state"},
    {"XDG_RUNTIME_DIR", "runtime"},
};

// What names the caller's own vault, configuration, git settings or engine homes: a case that
// needs one sets its own.
constexpr const char* kUnset[] = {"QUOBEL_VAULT", "TV_CONFIG_DIR", "GIT_CONFIG_GLOBAL", "CLAUDE_CONFIG_DIR",
                                  "CODEX_HOME"};

// The app's private folder below a data folder (client/person_stamp.h): the person's stamp key,
// the list of closed folders, the person's records.
fs::path private_folder_below(const fs::path& data) {
  return data / "Quobel" / "private";
}

// The program's scratch folder a parent test program made, when this one was started by it.
std::optional<fs::path> inherited_folder() {
  const char* named = std::getenv(kProgramFolder);
  if (named == nullptr || *named == '\0') return std::nullopt;
  struct stat st {};
  if (::lstat(named, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
  return fs::path(named);
}

void point_at(const fs::path& folder) {
  for (const auto& [name, below] : kFolders) {
    const fs::path place = folder / below;
    std::error_code ec;
    fs::create_directories(place, ec);
    ::chmod(place.c_str(), 0700);
    ::setenv(name, place.c_str(), 1);
  }
  for (const char* name : kUnset) ::unsetenv(name);
  ::setenv(kProgramFolder, folder.c_str(), 1);
  // The cases find tests/ through it: ctest names the tree, and a run by hand gets the one the
  // program was built from.
  ::setenv("QUOBEL_SOURCE_DIR", QUOBEL_SOURCE_TREE, 0);
}

// Empties the program's own private folder after each case: the service writes its files there
// as it goes (the person's token, the list of closed folders), and a case must not find what
// another one left, whichever ran first.
class PrivateFolderSweep : public ::testing::EmptyTestEventListener {
 public:
  explicit PrivateFolderSweep(fs::path folder) : folder_(std::move(folder)) {}

  void OnTestEnd(const ::testing::TestInfo&) override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

 private:
  fs::path folder_;
};

}  // namespace

int run_test_program(int argc, char** argv) {
  std::optional<platform::ScratchDir> made;
  fs::path folder;
  if (auto inherited = inherited_folder()) {
    folder = *inherited;
  } else {
    made.emplace("quobel-test-program", scratch_root());
    folder = made->path();
  }
  point_at(folder);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(
      new PrivateFolderSweep(private_folder_below(folder / "data")));
  return RUN_ALL_TESTS();
}

}  // namespace tavrin::testing
