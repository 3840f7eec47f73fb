/*
 * Tests the person's token against a real file in a scratch private folder. One case lets the code
 * make the token and checks its place, form, modes and matching; the other plants files by hand
 * and expects them to be refused. The paths depend on XDG_DATA_HOME, so they are asked for inside
 * each case, after SetUp has set it.
 */
#include "client/person_token.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "client/person_stamp.h"
#include "platform/scratch_dir.h"

namespace tavrin::client {
namespace {

namespace fs = std::filesystem;

// The private folder under a scratch XDG_DATA_HOME for the test's length.
class PersonTokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string, since setenv below may invalidate getenv's pointer. An unset variable
    // leaves `saved_` empty, and TearDown then unsets it instead of setting it to "".
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    ::setenv("XDG_DATA_HOME", scratch_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }
  static unsigned token_mode(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    // Drops the file type bits, so a plain 0600 file gives 0600 and not 0100600.
    return st.st_mode & 07777;
  }

  platform::ScratchDir scratch_{std::string_view("token")};
  std::optional<std::string> saved_;
};

TEST_F(PersonTokenTest, TheTokenIsMadeOnceBesideTheStampKeyAndMatchesOnlyItself) {
  const fs::path file = person_token_path();
  EXPECT_EQ(file, scratch_.path() / "Quobel" / "private" / "person-token");
  EXPECT_EQ(file.parent_path(), person_stamp_key_path().parent_path());
  auto token = person_token();
  ASSERT_TRUE(token) << token.error().to_string();
  EXPECT_EQ(token->size(), 64u);
  EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(token_mode(file.parent_path()), 0700u);
  EXPECT_EQ(token_mode(file), 0600u);
  EXPECT_EQ(*person_token(), *token);  // read, not made again

  EXPECT_TRUE(person_token_matches(*token));
  std::string flipped = *token;
  // Swapped for another hex digit, so only the value differs, not the length or the form.
  flipped.back() = flipped.back() == '0' ? '1' : '0';
  for (const std::string& other :
       {std::string(), token->substr(1), *token + "0", flipped, std::string(64, '0')})
    EXPECT_FALSE(person_token_matches(other)) << other;

  // A token made elsewhere (another machine, or the file made anew) is another token.
  fs::remove(file);
  EXPECT_FALSE(person_token_matches(*token));
  EXPECT_NE(*person_token(), *token);
}

TEST_F(PersonTokenTest, ATokenFileThatIsALinkOpenToOthersOrNotHexIsRefused) {
  const fs::path file = person_token_path();
  fs::create_directories(file.parent_path());
  // A well-formed token, so the refusals below come from the link and the mode: the same bytes
  // match once they stand in a plain 0600 file.
  const std::string planted(64, 'a');
  { std::ofstream(scratch_.path() / "planted") << planted; }
  fs::create_symlink(scratch_.path() / "planted", file);
  EXPECT_FALSE(person_token());
  EXPECT_FALSE(person_token_matches(planted));
  EXPECT_TRUE(fs::is_symlink(file));  // nothing made over it
  fs::remove(file);

  { std::ofstream(file) << planted; }
  fs::permissions(file, fs::perms(0644));
  EXPECT_FALSE(person_token_matches(planted));
  fs::permissions(file, fs::perms(0600));
  EXPECT_TRUE(person_token_matches(planted));
  { std::ofstream(file, std::ios::trunc) << std::string(64, 'Z'); }
  // Truncating kept the 0600 mode and the size is right, so it is the non-hex contents that are
  // refused.
  EXPECT_FALSE(person_token());
  { std::ofstream(file, std::ios::trunc) << "short"; }
  EXPECT_FALSE(person_token());
}

}  // namespace
}  // namespace tavrin::client
