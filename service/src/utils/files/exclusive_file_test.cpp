/*
 * Runs the writers and rename_new on folders that hold plain files and links, and checks both the
 * answer and what is on disk afterwards. The functions that take a free name have three outcomes,
 * true for done, false for a taken name, and an error, so the tests look at the Result before the
 * bool inside it. Tests that register guarded folders clear them again, so that the registration
 * does not reach the next test.
 */
#include "utils/files/exclusive_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <iterator>
#include <string>

#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/files/beneath.h"

namespace fs = std::filesystem;

namespace tavrin::utils {
namespace {

using tavrin::testing::read_file;
using tavrin::testing::write_file;

// Both writers of new files make a file only where nothing stands, a link included, never write
// through a link on the way, leave no temporary behind, and give the file the umask's bits.
TEST(NewFile, MadeOnlyWhereNothingStandsAndThroughNoLink) {
  using Writer = std::function<Result<bool>(const fs::path&, std::string_view, int)>;
  // The lambdas give both functions one type, so the same body runs for each, on a fresh tree.
  const std::pair<const char*, Writer> writers[] = {
      {"write_new_file",
       [](const fs::path& p, std::string_view b, int f) { return write_new_file(p, b, f); }},
      {"publish_new_file",
       [](const fs::path& p, std::string_view b, int f) { return publish_new_file(p, b, f); }},
  };
  // Fixed here so that the mode check does not depend on the environment: 0666 less 022 gives
  // 0644.
  const mode_t old_mask = ::umask(022);
  for (const auto& [writer_name, write] : writers) {
    SCOPED_TRACE(writer_name);
    testing::TempDir top;
    const fs::path vault = top / "vault", notes = vault / "Notes";
    write_file(top / "outside" / "diary.md", "the person's");
    write_file(notes / "taken.md", "first");
    fs::create_symlink(top / "outside" / "diary.md", notes / "pointer.md");
    fs::create_symlink(top / "outside" / "none.md", notes / "dangling.md");
    fs::create_directory_symlink(top / "outside", notes / "linked");
    set_guarded_folders({vault});

    auto made = write(notes / "new.md", "fresh", -1);
    ASSERT_TRUE(made && *made) << (made ? "" : made.error().to_string());
    EXPECT_EQ(read_file(notes / "new.md"), "fresh");
    struct stat st {};
    ASSERT_EQ(::stat((notes / "new.md").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // new.md is in the list because the writer made it moments before, so a second call must find
    // its own file in the way.
    for (const char* taken : {"taken.md", "pointer.md", "dangling.md", "new.md"}) {
      auto again = write(notes / taken, "second", -1);
      ASSERT_TRUE(again) << taken << ": " << again.error().to_string();
      EXPECT_FALSE(*again) << taken;
    }
    EXPECT_EQ(read_file(notes / "taken.md"), "first");
    EXPECT_EQ(read_file(notes / "new.md"), "fresh");
    // A create that followed dangling.md would have made this file.
    EXPECT_FALSE(fs::exists(top / "outside" / "none.md"));

    auto through = write(notes / "linked" / "got.md", "x", -1);
    ASSERT_FALSE(through);
    // A link among the folders of the path is an error, unlike a link at the final name, which
    // counts as taken.
    EXPECT_TRUE(leaves_folder(through.error())) << through.error().to_string();
    EXPECT_FALSE(fs::exists(top / "outside" / "got.md"));
    // The explicit length 7 keeps the NUL and the ".md" after it in the name; as a plain literal
    // it would end at "nul".
    EXPECT_FALSE(write(notes / std::string("nul\0.md", 7), "x", -1));

    // In a folder given open, by the path's file name alone.
    const OwnedFd folder(::open(notes.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // top/shown is never created: only given.md is taken from the path, and the descriptor decides
    // where it lands. The descriptor is path-only, so this also relies on place_of opening the
    // folder again for reading.
    auto in_folder = write(top / "shown" / "given.md", "given", folder.get());
    ASSERT_TRUE(in_folder && *in_folder) << (in_folder ? "" : in_folder.error().to_string());
    EXPECT_EQ(read_file(notes / "given.md"), "given");
    auto taken_in_folder = write(top / "shown" / "pointer.md", "x", folder.get());
    ASSERT_TRUE(taken_in_folder && !*taken_in_folder);
    set_guarded_folders({});

    EXPECT_EQ(read_file(top / "outside" / "diary.md"), "the person's");
    // Four entries come from the setup (taken.md, pointer.md, dangling.md and linked), and new.md
    // and given.md make six; a temporary left behind would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(notes), fs::directory_iterator()), 6);
  }
  ::umask(old_mask);
}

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
  // The order counts: own.md is the source of three calls, and the first two must leave it in
  // place for the third to move it.
  auto out_of = rename_new(vault / "Registry" / "linked" / "diary.md", vault / "Registry" / "got.md");
  auto into = rename_new(vault / "Registry" / "own.md", vault / "Registry" / "linked" / "own.md");
  auto taken = rename_new(vault / "Registry" / "own.md", vault / "Registry" / "taken.md");
  auto moved = rename_new(vault / "Registry" / "own.md", vault / "Registry" / "moved.md");
  auto link = rename_new(vault / "Registry" / "pointer.md", vault / "Registry" / "pointer-2.md");
  // Cleared before the first ASSERT, which can leave the test early.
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
  // No guarded folder is registered here; the open descriptor alone fixes the place.
  ASSERT_TRUE(replace_file_in(folder.get(), dir / "world" / "ledger.md", "the round's"));
  EXPECT_FALSE(fs::is_symlink(dir / "world" / "ledger.md"));
  EXPECT_EQ(read_file(dir / "world" / "ledger.md"), "the round's");
  EXPECT_EQ(read_file(dir / "outside.md"), "the person's");
  // The first call replaced a link, this one replaces a plain file.
  ASSERT_TRUE(replace_file_in(folder.get(), dir / "world" / "ledger.md", "again"));
  EXPECT_EQ(read_file(dir / "world" / "ledger.md"), "again");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "world"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tavrin::utils
