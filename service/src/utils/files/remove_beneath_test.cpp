/*
 * Runs removals against a real temporary tree and checks both the answer and what is left on disk.
 * The parameterised tests run twice, once with the componentwise walk forced on and once with it
 * off, so both ways must behave alike. The first goes through a table of entries, the second races
 * removals against a folder that keeps turning into a link. The last test stands apart: it sets
 * the guarded folders for the process and has to clear them again.
 */
#include "utils/files/remove_beneath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/files.h"
#include "testing/swapped_folder.h"
#include "testing/temp_dir.h"
#include "utils/files/beneath.h"

namespace fs = std::filesystem;

namespace tavrin::utils {
namespace {

using tavrin::testing::read_file;
using tavrin::testing::write_file;

// The parameter is the value handed to the componentwise switch. That switch outlives a test, so
// TearDown puts it back to false for whichever test runs next.
class RemoveBeneath : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { detail::force_componentwise_beneath(GetParam()); }
  void TearDown() override { detail::force_componentwise_beneath(false); }

  // Declared first because members are initialised in order and the two paths below are built from
  // it.
  testing::TempDir top_;
  fs::path root_ = top_ / "Media";
  fs::path outside_ = top_ / "Recordings";
};

TEST_P(RemoveBeneath, TakesOnlyTheEntryItNamesAndNothingBeyondALink) {
  fs::create_directories(root_ / "sub" / "empty");
  write_file(root_ / "sub" / "full" / "x", "x");
  write_file(root_ / "sub" / "memo.wav", "memo");
  write_file(outside_ / "memo.wav", "the person's");
  fs::create_directory_symlink(outside_, root_ / "linked");
  fs::create_symlink(outside_ / "memo.wav", root_ / "sub" / "pointer.wav");
  // A FIFO is neither a regular file nor a folder nor a link, so it shows that regular_file
  // accepts nothing but a regular file.
  ASSERT_EQ(::mkfifo((root_ / "sub" / "fifo").c_str(), 0600), 0);

  // Both removed and absent are successes, told apart by the value: true when an entry was taken
  // away, false when there was none. Both leaves and kept are errors: the first because the path
  // would lead out of the root, the second with the entry still standing afterwards.
  enum Want { removed, absent, leaves, kept };
  struct Case {
    std::string relative;
    RemoveWhat what;
    Want want;
  };
  // The rows share one tree and depend on their order: the second finds memo.wav absent because
  // the first removed it, and "linked" goes last because earlier rows lead through it. The
  // explicit length 14 (9 for "sub/empty", 1 for the NUL, 4 for ".wav") keeps the NUL inside the
  // string.
  const Case cases[] = {
      {"sub/memo.wav", RemoveWhat::regular_file, removed},
      {"sub/memo.wav", RemoveWhat::regular_file, absent},
      {"nowhere/memo.wav", RemoveWhat::regular_file, absent},
      {"linked/memo.wav", RemoveWhat::regular_file, leaves},
      {"sub/../../Recordings/memo.wav", RemoveWhat::regular_file, leaves},
      {std::string("sub/empty\0.wav", 14), RemoveWhat::empty_folder, leaves},  // the system stops at a NUL
      {"sub/pointer.wav", RemoveWhat::regular_file, kept},                     // a link is no regular file
      {"sub/fifo", RemoveWhat::regular_file, kept},
      {"sub/empty", RemoveWhat::regular_file, kept},
      {"sub/full", RemoveWhat::empty_folder, kept},
      {"sub/empty", RemoveWhat::empty_folder, removed},
      {"sub/pointer.wav", RemoveWhat::file_or_link, removed},  // the link itself, not its file
      {"linked/memo.wav", RemoveWhat::tree, leaves},
      {"sub/full", RemoveWhat::tree, removed},  // with what it holds
      {"sub/full", RemoveWhat::tree, absent},
      {"linked", RemoveWhat::file_or_link, removed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    auto r = remove_beneath(root_, c.relative, c.what);
    switch (c.want) {
      case removed:
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_TRUE(*r);
        // symlink_status looks at the entry itself, so a link would still count as present
        // whatever its target is.
        EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / c.relative)));
        break;
      case absent:
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_FALSE(*r);
        break;
      case leaves:
        ASSERT_FALSE(r);
        EXPECT_TRUE(leaves_folder(r.error())) << r.error().to_string();
        break;
      case kept:
        ASSERT_FALSE(r);
        EXPECT_TRUE(fs::exists(fs::symlink_status(root_ / c.relative)));
        break;
    }
  }
  // Checked after all rows, as several of them aim at this file through the link, through ".." or
  // through the pointer.
  EXPECT_EQ(read_file(outside_ / "memo.wav"), "the person's");

  // The caller's check sees the entry itself and may keep it.
  write_file(root_ / "sub" / "kept.wav", "k");
  // The file holds one byte, so the size condition makes the check answer false. The refusal comes
  // back as an error, not as the false that stands for an absent entry.
  auto r = remove_beneath(root_, "sub/kept.wav", RemoveWhat::regular_file, [](const EntryToRemove& e) {
    return e.name == "kept.wav" && S_ISREG(e.status.st_mode) && e.status.st_size == 0;
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(read_file(root_ / "sub" / "kept.wav"), "k");
}

// A round swaps its own folder for a link to the person's recordings while removals run: none
// may ever reach the person's file, and the folder's own file still goes when it stands there.
TEST_P(RemoveBeneath, ASwappedFolderNeverCarriesTheRemovalOut) {
  write_file(outside_ / "rec.m4a", "the person's recording");
  const testing::SwappedFolder swapped(root_, outside_, "rec.m4a");
  // The result of a single removal is dropped, since it depends on what stands at the name at that
  // moment. Only the outcome for the outside file counts.
  ASSERT_TRUE(
      swapped.race(10000, 0, [&] { (void)remove_beneath(root_, "sw/rec.m4a", RemoveWhat::regular_file); }));
  EXPECT_EQ(read_file(outside_ / "rec.m4a"), "the person's recording");
  // At its own name, the folder's own file still goes.
  auto last = remove_beneath(root_, "sw/rec.m4a", RemoveWhat::regular_file);
  ASSERT_TRUE(last) << last.error().to_string();
  EXPECT_TRUE(*last);
}

// The generator turns the parameter into a readable test name, ending in "/componentwise" for true
// and "/openat2" for false.
INSTANTIATE_TEST_SUITE_P(Ways, RemoveBeneath, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "componentwise" : "openat2"; });

TEST(RemoveGuarded, BelowAGuardedFolderNoLinkOnTheWayIsFollowed) {
  testing::TempDir top;
  const fs::path vault = top / "vault";
  write_file(top / "outside" / "note.md", "outside");
  write_file(vault / "Registry" / "own.md", "own");
  fs::create_directory_symlink(top / "outside", vault / "Registry" / "linked");
  set_guarded_folders({vault});
  auto through = remove_guarded(vault / "Registry" / "linked" / "note.md", RemoveWhat::regular_file);
  auto own = remove_guarded(vault / "Registry" / "own.md", RemoveWhat::regular_file);
  // Cleared before the assertions, because a failing ASSERT returns at once and would leave the
  // guard set for later tests.
  set_guarded_folders({});
  ASSERT_FALSE(through);
  EXPECT_TRUE(leaves_folder(through.error())) << through.error().to_string();
  EXPECT_EQ(read_file(top / "outside" / "note.md"), "outside");
  ASSERT_TRUE(own) << own.error().to_string();
  EXPECT_FALSE(fs::exists(vault / "Registry" / "own.md"));
}

}  // namespace
}  // namespace tavrin::utils
