#include "client/closed_folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "client/person_stamp.h"
#include "client/private_folder_test_support.h"
#include "platform/scratch_dir.h"

namespace tavrin::client {
namespace {

namespace fs = std::filesystem;

// The private folder under a scratch data folder for the test's length.
class ClosedFoldersList : public ::testing::Test {
 protected:
  fs::path former(const std::string& text) {
    const fs::path file = scratch_.path() / "former.json";
    std::ofstream(file) << text;
    return file;
  }
  static std::vector<std::string> defaults_and(std::vector<std::string> more) {
    std::vector<std::string> out = default_closed_folders();
    out.insert(out.end(), more.begin(), more.end());
    return out;
  }

  platform::ScratchDir scratch_{std::string_view("closed-folders")};
  PrivateFolderScope private_folder_{scratch_.path() / "data"};
};

// The former list is taken over once, never with fewer folders than the defaults: an agent may
// have rewritten it, so "[]" there opens nothing.
TEST_F(ClosedFoldersList, TheFormerListIsTakenOverOnceWithTheDefaults) {
  const fs::path list = closed_folders_file();
  EXPECT_EQ(list, person_stamp_key_path().parent_path() / "closed-folders.json");
  struct Case {
    const char* former;
    std::vector<std::string> taken;
  };
  const Case cases[] = {
      {R"(["~/.ssh", "~/bank-exports"])", defaults_and({"~/bank-exports"})},
      {"[]", default_closed_folders()},
      {"{ damaged", default_closed_folders()},
      {"", default_closed_folders()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.former);
    fs::remove(list);
    EXPECT_EQ(settled_closed_folders_file(former(c.former)), list);
    EXPECT_EQ(closed_folder_entries(list), c.taken);
    struct stat st {};
    ASSERT_EQ(::stat(list.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // Once there, the person's own edits hold and the former list is no longer read.
  std::ofstream(list) << R"(["~/.ssh"])";
  EXPECT_EQ(settled_closed_folders_file(former(R"(["~/other"])")), list);
  EXPECT_EQ(closed_folder_entries(list), std::vector<std::string>{"~/.ssh"});
  // No former list at all: the defaults.
  fs::remove(list);
  EXPECT_EQ(closed_folder_entries(settled_closed_folders_file(scratch_.path() / "missing.json")),
            default_closed_folders());
}

// A FIFO, a link out or a huge file in the former list's place takes over the defaults only, and
// never hangs.
TEST_F(ClosedFoldersList, AnOddFormerListGivesTheDefaults) {
  const fs::path fifo = scratch_.path() / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path huge = scratch_.path() / "huge.json";
  {
    std::ofstream out(huge);
    out << "[\"" << std::string(std::size_t{17} << 20, 'a') << "\"]";
  }
  for (const fs::path& odd : {fifo, huge}) {
    SCOPED_TRACE(odd.string());
    fs::remove(closed_folders_file());
    EXPECT_EQ(closed_folder_entries(settled_closed_folders_file(odd)), default_closed_folders());
  }
}

}  // namespace
}  // namespace tavrin::client
