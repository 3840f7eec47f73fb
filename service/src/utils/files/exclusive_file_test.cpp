#include "utils/files/exclusive_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <iterator>

#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/files/beneath.h"

namespace fs = std::filesystem;

namespace tavrin::utils {
namespace {

using tavrin::testing::read_file;
using tavrin::testing::write_file;

// A rename below a guarded folder passes through no link on either side, takes no name that is
// taken, and moves a link as itself.
TEST(RenameNew, BelowAGuardedFolderNeitherSidePassesThroughALink) {
  testing::TempDir top;
  const fs::path vault = top / "vault";
  write_file(top / "outside" / "diary.md", "the person's");
  write_file(vault / "Registry" / "own.md", "own");
  write_file(vault / "Registry" / "taken.md", "taken");
  fs::create_directory_symlink(top / "outside", vault / "Registry" / "linked");
  fs::create_symlink(top / "outside" / "diary.md", vault / "Registry" / "pointer.md");
  set_guarded_folders({vault});
  auto out_of = rename_new(vault / "Registry" / "linked" / "diary.md", vault / "Registry" / "got.md");
  auto into = rename_new(vault / "Registry" / "own.md", vault / "Registry" / "linked" / "own.md");
  auto taken = rename_new(vault / "Registry" / "own.md", vault / "Registry" / "taken.md");
  auto moved = rename_new(vault / "Registry" / "own.md", vault / "Registry" / "moved.md");
  auto link = rename_new(vault / "Registry" / "pointer.md", vault / "Registry" / "pointer-2.md");
  set_guarded_folders({});
  ASSERT_FALSE(out_of);
  EXPECT_TRUE(leaves_folder(out_of.error())) << out_of.error().to_string();
  ASSERT_FALSE(into);
  EXPECT_TRUE(leaves_folder(into.error())) << into.error().to_string();
  EXPECT_EQ(read_file(top / "outside" / "diary.md"), "the person's");
  EXPECT_FALSE(fs::exists(top / "outside" / "own.md"));
  ASSERT_TRUE(taken && !*taken);
  EXPECT_EQ(read_file(vault / "Registry" / "taken.md"), "taken");
  ASSERT_TRUE(moved && *moved) << (moved ? "" : moved.error().to_string());
  EXPECT_EQ(read_file(vault / "Registry" / "moved.md"), "own");
  ASSERT_TRUE(link && *link);
  EXPECT_TRUE(fs::is_symlink(vault / "Registry" / "pointer-2.md"));
}

// A file written into an open folder replaces what stands at its name, a link too, and never
// writes through the link; nothing of its temporary stays.
TEST(ReplaceFileIn, ReplacesWhatStandsThereAndWritesThroughNoLink) {
  tavrin::testing::TempDir dir;
  fs::create_directories(dir / "world");
  write_file(dir / "outside.md", "the person's");
  fs::create_symlink(dir / "outside.md", dir / "world" / "ledger.md");
  const OwnedFd folder(::open((dir / "world").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder);
  ASSERT_TRUE(replace_file_in(folder.get(), dir / "world" / "ledger.md", "the round's"));
  EXPECT_FALSE(fs::is_symlink(dir / "world" / "ledger.md"));
  EXPECT_EQ(read_file(dir / "world" / "ledger.md"), "the round's");
  EXPECT_EQ(read_file(dir / "outside.md"), "the person's");
  ASSERT_TRUE(replace_file_in(folder.get(), dir / "world" / "ledger.md", "again"));
  EXPECT_EQ(read_file(dir / "world" / "ledger.md"), "again");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "world"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tavrin::utils
