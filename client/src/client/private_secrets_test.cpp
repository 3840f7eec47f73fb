/*
 * Runs the stamp key and the token through the same checks by way of one table, secrets(), whose
 * rows call the real functions. A secret is made by its first read, under the fixture's scratch
 * folder; the tests then remove, loosen or damage its file and read again. Matching has a test of
 * its own, since a stamp is matched together with its text and a token alone.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "client/person_stamp.h"
#include "client/person_token.h"
#include "client/private_folder_test_support.h"

namespace tavrin::client {
namespace {

namespace fs = std::filesystem;

// Looks at a link itself, not at what it leads to. A missing file reads as 0, which no mode
// expected here equals.
unsigned secret_mode(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

const std::string kBill =
    "bill\n/v\nelectricity\n2026-05-14T09:30:12Z\n295.00\nSE3550000000054910000003\n4711\n2026-05-30";

// The two secrets of the private folder: the stamp key (whose stamp of a bill is what is seen)
// and the person's token.
struct Secret {
  const char* name;
  std::function<fs::path()> path;
  std::function<Result<std::string>()> value;
  std::size_t size;        // of the file
  std::string wrong_kind;  // of the right size, yet refused ("" when any bytes do)
};
std::vector<Secret> secrets() {
  // Any 32 bytes make a key, so it has no wrong kind. The token file holds 64 hex digits: 64 times
  // Z has the right size and is still refused.
  return {{"person-stamp.key", person_stamp_key_path, [] { return person_stamp(kBill); }, 32, ""},
          {"person-token", person_token_path, person_token, 64, std::string(64, 'Z')}};
}

using PrivateSecretsTest = PrivateFolderTest;

TEST_F(PrivateSecretsTest, EachIsMadeOncePrivatelyInTheSameFolder) {
  for (const auto& s : secrets()) {
    const fs::path file = s.path();
    EXPECT_EQ(file, scratch_.path() / "Quobel" / "private" / s.name);
    auto value = s.value();
    ASSERT_TRUE(value) << s.name << ": " << value.error().to_string();
    EXPECT_EQ(value->size(), 64u) << s.name;
    EXPECT_EQ(value->find_first_not_of("0123456789abcdef"), std::string::npos) << s.name;
    EXPECT_EQ(secret_mode(file.parent_path()), 0700u) << s.name;
    EXPECT_EQ(secret_mode(file), 0600u) << s.name;
    EXPECT_EQ(fs::file_size(file), s.size) << s.name;
    // Equal values could also come from writing the same bytes again; the unchanged write time
    // rules that out.
    const auto made = fs::last_write_time(file);
    EXPECT_EQ(*s.value(), *value) << s.name << ": read, not made again";
    EXPECT_EQ(fs::last_write_time(file), made) << s.name;
    // Made elsewhere (another computer, or the file made anew), it is another secret.
    fs::remove(file);
    EXPECT_NE(*s.value(), *value) << s.name;
  }
}

TEST_F(PrivateSecretsTest, TheStampCoversEveryValueAndTheTokenMatchesOnlyItself) {
  auto stamp = person_stamp(kBill);
  ASSERT_TRUE(stamp);
  EXPECT_TRUE(person_stamp_matches(kBill, *stamp));
  std::string changed = kBill;
  changed.replace(changed.find("295.00"), 6, "295.01");
  // Each differs from the bill in one value: the amount, the third line (the newline sought from 9
  // on is the one at 19, after electricity) or the second (the newline at 7, after /v).
  for (const std::string& other :
       {changed, std::string("bill\n/v\nwater") + kBill.substr(kBill.find('\n', 9)),
        std::string("bill\n/w") + kBill.substr(kBill.find('\n', 5))})
    EXPECT_FALSE(person_stamp_matches(other, *stamp)) << other;
  EXPECT_FALSE(person_stamp_matches(kBill, stamp->substr(1)));

  auto token = person_token();
  ASSERT_TRUE(token);
  EXPECT_TRUE(person_token_matches(*token));
  std::string flipped = *token;
  // Still 64 hex digits with only the last one changed, so a comparison that stops early would let
  // it through.
  flipped.back() = flipped.back() == '0' ? '1' : '0';
  for (const std::string& other :
       {std::string(), token->substr(1), *token + "0", flipped, std::string(64, '0'), *stamp})
    EXPECT_FALSE(person_token_matches(other)) << other;

  fs::remove(person_stamp_key_path());
  fs::remove(person_token_path());
  // Both were made from files now gone, so neither may match, whatever stands in their place.
  EXPECT_FALSE(person_stamp_matches(kBill, *stamp));
  EXPECT_FALSE(person_token_matches(*token));
}

TEST_F(PrivateSecretsTest, ALinkAFileOpenToOthersOrOfTheWrongSizeIsRefused) {
  for (const auto& s : secrets()) {
    const fs::path file = s.path();
    fs::create_directories(file.parent_path());
    const std::string planted(s.size, 'a');
    { std::ofstream(scratch_.path() / "planted") << planted; }
    fs::create_symlink(scratch_.path() / "planted", file);
    EXPECT_FALSE(s.value()) << s.name;
    EXPECT_TRUE(fs::is_symlink(file)) << s.name << ": nothing made over it";
    fs::remove(file);

    { std::ofstream(file) << planted; }
    fs::permissions(file, fs::perms(0644));
    EXPECT_FALSE(s.value()) << s.name;
    fs::permissions(file, fs::perms(0600));
    // The same bytes now pass, so the refusal before came from the mode alone.
    EXPECT_TRUE(s.value()) << s.name;
    if (!s.wrong_kind.empty()) {
      { std::ofstream(file, std::ios::trunc) << s.wrong_kind; }
      EXPECT_FALSE(s.value()) << s.name;
    }
    { std::ofstream(file, std::ios::trunc) << "short"; }
    // Truncating keeps the mode at 0600, so here it is the size that refuses.
    EXPECT_FALSE(s.value()) << s.name;
    fs::remove(file);
  }

  // A folder that is a link is refused too, and nothing is made in it.
  fs::remove_all(person_token_path().parent_path());
  fs::create_directories(scratch_.path() / "other");
  fs::create_directory_symlink(scratch_.path() / "other", person_token_path().parent_path());
  for (const auto& s : secrets()) EXPECT_FALSE(s.value()) << s.name;
  EXPECT_TRUE(fs::is_empty(scratch_.path() / "other"));
}

}  // namespace
}  // namespace tavrin::client
