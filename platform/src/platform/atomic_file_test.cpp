#include "platform/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/owned_fd.h"
#include "platform/scratch_dir.h"

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;

std::string read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

unsigned file_mode(const fs::path& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Everything in the folder but the names given: what a write left behind.
std::size_t entry_count(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

struct AtomicFolder {
  ScratchDir scratch{"atomic-file", "/tmp"};
  OwnedFd fd{::open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  fs::path at(const char* name) const { return scratch.path() / name; }
};

TEST(AtomicFileTest, ANewFileIsMadeOnlyWhereNothingStandsAndNeverThroughALink) {
  AtomicFolder f;
  const mode_t old_umask = ::umask(077);
  EXPECT_EQ(write_new_file_at(f.fd.get(), "plain", "one", {.mode = 0644}), 0);
  EXPECT_EQ(file_mode(f.at("plain")), 0600u) << "the umask applies";
  EXPECT_EQ(write_new_file_at(f.fd.get(), "exact", "two", {.mode = 0644, .exact_mode = true}), 0);
  EXPECT_EQ(file_mode(f.at("exact")), 0644u);
  ::umask(old_umask);
  EXPECT_EQ(read_whole(f.at("exact")), "two");

  EXPECT_EQ(write_new_file_at(f.fd.get(), "plain", "again", {}), EEXIST);
  EXPECT_EQ(read_whole(f.at("plain")), "one") << "an existing file is never written";
  fs::create_symlink(f.at("elsewhere"), f.at("link"));
  EXPECT_EQ(write_new_file_at(f.fd.get(), "link", "x", {}), EEXIST);
  EXPECT_FALSE(fs::exists(f.at("elsewhere"))) << "a link is not followed";
  EXPECT_EQ(write_new_file_at(f.fd.get(), "missing/inner", "x", {}), ENOENT);
  EXPECT_EQ(write_new_file_at(AT_FDCWD, f.at("by-path").c_str(), "three", {}), 0);
  EXPECT_EQ(read_whole(f.at("by-path")), "three");
}

TEST(AtomicFileTest, APutReplacesOrKeepsTheFirstAndLeavesNoSibling) {
  AtomicFolder f;
  bool placed = false;
  EXPECT_EQ(write_file_atomically_at(f.fd.get(), "record", "first", {}, Put::only_new, &placed), 0);
  EXPECT_TRUE(placed);
  EXPECT_EQ(write_file_atomically_at(f.fd.get(), "record", "second", {}, Put::only_new, &placed), 0);
  EXPECT_FALSE(placed) << "the file found first is kept";
  EXPECT_EQ(read_whole(f.at("record")), "first");
  EXPECT_EQ(write_file_atomically_at(f.fd.get(), "record", "third", {.mode = 0600, .exact_mode = true},
                                     Put::replace, &placed),
            0);
  EXPECT_TRUE(placed);
  EXPECT_EQ(read_whole(f.at("record")), "third");
  EXPECT_EQ(file_mode(f.at("record")), 0600u);
  EXPECT_EQ(entry_count(f.scratch.path()), 1u) << "no sibling stays";

  // A name that cannot be replaced (a folder stands there): the old one stays, the sibling goes.
  fs::create_directory(f.at("folder"));
  EXPECT_EQ(write_file_atomically_at(f.fd.get(), "folder", "x", {}), EISDIR);
  EXPECT_TRUE(fs::is_directory(f.at("folder")));
}

TEST(AtomicFileTest, TemporaryNamesAreFreshMarkedAndWithinANameLength) {
  const std::string a = temporary_name_for("record.json");
  const std::string b = temporary_name_for("record.json");
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with("record.json.")) << a;
  EXPECT_TRUE(is_temporary_name(a)) << a;
  EXPECT_FALSE(is_temporary_name("record.json"));
  EXPECT_LE(temporary_name_for(std::string(255, 'n')).size(), 255u);
}

// git's lock order with a record between the steps: the lock is made only where none stands,
// and a lock found later is put in place or removed only while it is the file that was made.
TEST(GitLockFile, PlacesOnlyWhereFreeAndTouchesOnlyItsOwnLock) {
  AtomicFolder f;
  { std::ofstream(f.at("index")) << "old"; }
  const GitLockFile index{f.fd.get(), "index"};
  FileIdentity ours;
  ASSERT_EQ(index.write("index.take.tmp", "new", &ours), 0);
  FileIdentity written;
  ASSERT_EQ(file_identity_at(f.fd.get(), "index.take.tmp", &written), 0);
  EXPECT_EQ(written, ours);
  EXPECT_FALSE(index.holds(ours));
  ASSERT_EQ(index.place("index.take.tmp"), 0);
  EXPECT_TRUE(index.holds(ours));
  EXPECT_FALSE(fs::exists(f.at("index.take.tmp")));

  // Another program's lock: never placed over, put or removed.
  FileIdentity second;
  ASSERT_EQ(index.write("index.second.tmp", "other", &second), 0);
  EXPECT_EQ(index.place("index.second.tmp"), EEXIST);
  EXPECT_EQ(read_whole(f.at("index.lock")), "new");
  ASSERT_EQ(::unlinkat(f.fd.get(), "index.lock", 0), 0);
  { std::ofstream(f.at("index.lock")) << "git's own"; }
  EXPECT_EQ(index.put(ours), ESTALE);
  EXPECT_EQ(index.drop(ours), ESTALE);
  EXPECT_EQ(read_whole(f.at("index.lock")), "git's own");
  EXPECT_EQ(read_whole(f.at("index")), "old");

  // Ours again: put in place whole, or dropped.
  fs::remove(f.at("index.lock"));
  ASSERT_EQ(index.place("index.second.tmp"), 0);
  EXPECT_EQ(index.put(second), 0);
  EXPECT_EQ(read_whole(f.at("index")), "other");
  EXPECT_FALSE(fs::exists(f.at("index.lock")));
  ASSERT_EQ(index.write("index.third.tmp", "third", &ours), 0);
  ASSERT_EQ(index.place("index.third.tmp"), 0);
  EXPECT_EQ(index.drop(ours), 0);
  EXPECT_EQ(read_whole(f.at("index")), "other");
  EXPECT_EQ(entry_count(f.scratch.path()), 1u) << "no lock and no temporary stays";
}

// Claimed first and written under the lock: the identity told before anything was written still
// names the lock once its contents are in, and never a later file given the same inode.
TEST(GitLockFile, AClaimedLockIsKnownAfterItsContentsAreWritten) {
  AtomicFolder f;
  { std::ofstream(f.at("index")) << "old"; }
  const GitLockFile index{f.fd.get(), "index"};
  FileIdentity ours;
  int raw = -1;
  ASSERT_EQ(index.claim("index.claim.tmp", &ours, &raw), 0);
  const OwnedFd fd(raw);
  EXPECT_EQ(ours.size, 0u);
  ASSERT_EQ(index.place("index.claim.tmp"), 0);
  EXPECT_TRUE(index.holds(ours));
  ASSERT_EQ(GitLockFile::fill(fd.get(), "new, read under the lock"), 0);
  FileIdentity now;
  ASSERT_EQ(file_identity_at(f.fd.get(), "index.lock", &now), 0);
  if (now.born_ns == 0) GTEST_SKIP() << "this file system keeps no time a file was made";
  EXPECT_TRUE(index.holds(ours));
  EXPECT_EQ(index.put(ours), 0);
  EXPECT_EQ(read_whole(f.at("index")), "new, read under the lock");
  // A file made later, whatever inode it is given, is another.
  FileIdentity later = ours;
  later.born_ns += 1;
  EXPECT_FALSE(same_file(now, later));
  EXPECT_EQ(entry_count(f.scratch.path()), 1u);
}

}  // namespace
}  // namespace tavrin::platform
