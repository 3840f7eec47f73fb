/*
 * Runs the stamp functions against real files under a scratch data folder, so the user's own key
 * is never touched. One test follows a key from its making to its replacement; the other puts
 * unfit keys and folders in its place and expects no stamp.
 */
#include "client/person_stamp.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/scratch_dir.h"

namespace tavrin::client {
namespace {

namespace fs = std::filesystem;

// The stamp's folders under a scratch XDG_DATA_HOME for the test's length.
class PersonStampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied before setenv, which may invalidate the pointer; an unset variable leaves `saved_`
    // empty, so TearDown unsets it again.
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    ::setenv("XDG_DATA_HOME", scratch_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }
  static unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    // lstat reports on a link itself, not its target, and the mask keeps the special bits, so a
    // stray setgid bit would fail the comparison too.
    return st.st_mode & 07777;
  }

  platform::ScratchDir scratch_{std::string_view("stamp")};
  std::optional<std::string> saved_;
};

TEST_F(PersonStampTest, TheKeyIsMadeOncePrivatelyAndCoversEveryValue) {
  const fs::path key = person_stamp_key_path();
  EXPECT_EQ(key, scratch_.path() / "Quobel" / "private" / "person-stamp.key");
  const std::string bill =
      "bill\n/v\nelectricity\n2026-05-14T09:30:12Z\n295.00\nSE3550000000054910000003\n4711\n2026-05-30";
  auto stamp = person_stamp(bill);
  ASSERT_TRUE(stamp) << stamp.error().to_string();
  EXPECT_EQ(stamp->size(), 64u);
  EXPECT_EQ(stamp->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(mode_of(key.parent_path()), 0700u);
  EXPECT_EQ(mode_of(key), 0600u);
  EXPECT_EQ(fs::file_size(key), 32u);
  const auto made = fs::last_write_time(key);

  EXPECT_EQ(*person_stamp(bill), *stamp);  // the key is reused
  EXPECT_EQ(fs::last_write_time(key), made);
  EXPECT_TRUE(person_stamp_matches(bill, *stamp));
  std::string changed = bill;
  changed.replace(changed.find("295.00"), 6, "295.01");
  // Each text differs in one value. The search from 9 finds the newline after "electricity",
  // swapping in "water"; the one from 5 finds the newline after "/v", swapping in "/w".
  for (const std::string& other : {changed, std::string("bill\n/v\nwater") + bill.substr(bill.find('\n', 9)),
                                   std::string("bill\n/w") + bill.substr(bill.find('\n', 5))})
    EXPECT_FALSE(person_stamp_matches(other, *stamp)) << other;
  EXPECT_FALSE(person_stamp_matches(bill, stamp->substr(1)));

  // Another key (another computer) makes another stamp.
  fs::remove(key);
  // The check itself makes a fresh random key here, under which the old stamp no longer fits.
  EXPECT_FALSE(person_stamp_matches(bill, *stamp));
}

TEST_F(PersonStampTest, AKeyThatIsALinkOrOpenToOthersIsRefused) {
  const fs::path key = person_stamp_key_path();
  fs::create_directories(key.parent_path());
  { std::ofstream(scratch_.path() / "elsewhere") << std::string(32, 'k'); }
  // The target holds 32 bytes, so a wrong size can't be what gets it refused.
  fs::create_symlink(scratch_.path() / "elsewhere", key);
  EXPECT_FALSE(person_stamp("x"));
  EXPECT_TRUE(fs::is_symlink(key));  // nothing made over it
  fs::remove(key);

  { std::ofstream(key) << std::string(32, 'k'); }
  fs::permissions(key, fs::perms(0644));
  EXPECT_FALSE(person_stamp("x"));
  fs::permissions(key, fs::perms(0600));
  // Only the mode changed since the refusal above, which shows that the mode was its cause.
  EXPECT_TRUE(person_stamp("x"));
  { std::ofstream(key, std::ios::trunc) << "short"; }
  // Truncating keeps mode 0600, so the five bytes are the only thing wrong.
  EXPECT_FALSE(person_stamp("x"));

  // A folder that is a link is refused too.
  fs::remove_all(key.parent_path());
  fs::create_directories(scratch_.path() / "other");
  fs::create_directory_symlink(scratch_.path() / "other", key.parent_path());
  EXPECT_FALSE(person_stamp("x"));
  // No key was written through the linked folder.
  EXPECT_TRUE(fs::is_empty(scratch_.path() / "other"));
}

}  // namespace
}  // namespace tavrin::client
