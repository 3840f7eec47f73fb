/*
 * Tests the private folder on a real disk, under the fixture's scratch data folder. Most checks
 * look at the files from outside the class, through their contents, modes and names, so a fault
 * shared by its writer and reader would still show. Links, a FIFO and a folder with the wrong mode
 * are planted by hand where the code expects its own.
 */
#include "client/private_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "client/person_stamp.h"
#include "client/private_folder_test_support.h"

namespace tavrin::client {
namespace {

namespace fs = std::filesystem;

using PrivateFolderFiles = PrivateFolderTest;

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string contents_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned mode_of(const fs::path& p) {
  // Zeroed first, so a missing file gives mode 0 and fails the comparison with 0600 or 0700.
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// A write is the whole file, 0600 whatever the umask, and leaves nothing beside it; "only new"
// keeps what another program put there first.
TEST_F(PrivateFolderFiles, AWritePutsTheWholeFileInPlacePrivately) {
  auto folder = PrivateFolder::open();
  ASSERT_TRUE(folder) << folder.error().to_string();
  const fs::path dir = person_stamp_key_path().parent_path();
  EXPECT_EQ(mode_of(dir), 0700u);
  // With a mask of 0 no bits are taken off, so the 0600 must come from the write itself. The mask
  // belongs to the whole process, so it is put back before an assertion can leave the case.
  const mode_t old_mask = ::umask(0);
  auto written = folder->write("record", "the record", "first\n");
  ::umask(old_mask);
  ASSERT_TRUE(written && *written) << written.error().to_string();
  EXPECT_EQ(mode_of(dir / "record"), 0600u);
  EXPECT_EQ(contents_of(dir / "record"), "first\n");

  ASSERT_TRUE(folder->write("record", "the record", "second\n"));
  EXPECT_EQ(contents_of(dir / "record"), "second\n");
  auto kept = folder->write("record", "the record", "third\n", PrivateFolder::Put::only_new);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(*kept);
  EXPECT_EQ(contents_of(dir / "record"), "second\n");
  // A link standing there is kept too, and nothing is written through it.
  fs::create_symlink(scratch_.path() / "outside", dir / "linked");
  // The link dangles, as `outside` was never made: a write through it would create that file,
  // which the next line would catch.
  EXPECT_FALSE(*folder->write("linked", "the record", "x", PrivateFolder::Put::only_new));
  EXPECT_FALSE(fs::exists(scratch_.path() / "outside"));

  // The whole folder is listed, so a temporary sibling left behind would show as an extra name.
  // Sorted, because directory order is unspecified.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"linked", "record"}));

  // "second\n" is exactly 7 bytes, so a file at its limit is still read.
  auto read = folder->read("record", {.what = "the record", .limit = 7});
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, "second\n");
  auto missing = folder->read("none", {.what = "the record", .limit = 7});
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

// An append adds to the file it finds (made 0600 when missing), and to nothing else standing in
// its place.
TEST_F(PrivateFolderFiles, AnAppendAddsOnlyToAPlainFileOfTheUsersOwn) {
  auto folder = PrivateFolder::open();
  ASSERT_TRUE(folder);
  const fs::path dir = person_stamp_key_path().parent_path();
  const PrivateFileRules rules{.what = "the record", .limit = 12};
  ASSERT_TRUE(folder->append("record", rules, "one\n"));
  EXPECT_TRUE(fs::is_regular_file(dir / "record"));
  ASSERT_TRUE(folder->append("record", rules, "two\n"));
  EXPECT_EQ(contents_of(dir / "record"), "one\ntwo\n");
  EXPECT_EQ(mode_of(dir / "record"), 0600u);
  // The file already holds 8 bytes, past this limit of 4 before the "x" is counted.
  EXPECT_FALSE(folder->append("record", {.what = "the record", .limit = 4}, "x")) << "past its limit";

  fs::remove(dir / "record");
  { std::ofstream(scratch_.path() / "outside") << "theirs\n"; }
  fs::create_symlink(scratch_.path() / "outside", dir / "record");
  auto linked = folder->append("record", rules, "planted\n");
  ASSERT_FALSE(linked);
  EXPECT_NE(linked.error().to_string().find("the record is a link"), std::string::npos);
  EXPECT_EQ(contents_of(scratch_.path() / "outside"), "theirs\n");
  fs::remove(dir / "record");
  // Opening a FIFO for writing waits for a reader, and here there is none; the non-blocking open
  // fails at once, where a plain one would hang the case.
  ASSERT_EQ(::mkfifo((dir / "record").c_str(), 0600), 0);
  EXPECT_FALSE(folder->append("record", rules, "x")) << "a FIFO, without waiting on it";
}

// The folder of another place (a link) is refused, and so is one open to others made private.
TEST_F(PrivateFolderFiles, TheFolderIsTheUsersOwnAndClosedToOthers) {
  const fs::path dir = person_stamp_key_path().parent_path();
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms(0755));
  ASSERT_TRUE(PrivateFolder::open());
  EXPECT_EQ(mode_of(dir), 0700u);

  fs::remove_all(dir);
  fs::create_directories(scratch_.path() / "elsewhere");
  fs::create_directory_symlink(scratch_.path() / "elsewhere", dir);
  auto refused = PrivateFolder::open();
  ASSERT_FALSE(refused);
  EXPECT_FALSE(private_folder());
  // Only root can give a folder away, so other users skip this part. The remove takes away the
  // link, not the folder it names, and a real folder is made in its place.
  if (::getuid() == 0) {
    fs::remove(dir);
    fs::create_directories(dir);
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(PrivateFolder::open()) << "another user's folder";
  }
}

// The lock holds every other opener of the folder off until its holder goes.
TEST_F(PrivateFolderFiles, TheLockHoldsOthersOffUntilItsHolderGoes) {
  const fs::path dir = person_stamp_key_path().parent_path();
  const auto others_may_lock = [&] {
    // A fresh open competes with the holder even inside one process, as flock locks belong to the
    // open and not to the process. LOCK_NB answers instead of waiting, and the close drops a lock
    // the probe did get.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return locked;
  };
  {
    auto folder = PrivateFolder::open();
    ASSERT_TRUE(folder && folder->lock());
    EXPECT_FALSE(others_may_lock());
  }
  // The block's end destroyed the folder object and closed its descriptor, which freed the lock
  // with no unlock call.
  EXPECT_TRUE(others_may_lock());
}

}  // namespace
}  // namespace tavrin::client
