/*
 * Runs the record of spent stamps against real files in a temporary private folder. The tests
 * cover spending and giving back, trimming at the limit, and refusal of records that are not a
 * well-formed plain file. Stamps are made from small numbers, so their order of age is easy to
 * follow.
 */
#include "utils/spent_person_oks.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/private_folder_test_support.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::utils {
namespace {

namespace fs = std::filesystem;

// Pads to 64 lower-case hex digits, the one shape the record accepts: 10 becomes 63 zeros and an
// "a".
std::string numbered_stamp(std::size_t n) {
  return fmt::format("{:064x}", n);
}

class SpentPersonOksTest : public ::testing::Test {
 protected:
  ::tavrin::testing::TempDir dir_;
  // Declared after dir_, whose path it needs when it is built; it is also torn down before the
  // folder goes.
  client::PrivateFolderScope private_folder_{dir_.path() / "data"};
};

TEST_F(SpentPersonOksTest, AnOkIsSpentOnceUntilItIsGivenBack) {
  EXPECT_EQ(spent_person_oks().value(), std::set<std::string>{});
  EXPECT_EQ(spend_person_oks({numbered_stamp(1), numbered_stamp(2), numbered_stamp(1)}).value(),
            (std::vector{numbered_stamp(1), numbered_stamp(2)}));
  // Stamp 2 is already recorded, so only 3 comes back.
  EXPECT_EQ(spend_person_oks({numbered_stamp(2), numbered_stamp(3)}).value(), std::vector{numbered_stamp(3)});
  EXPECT_EQ(spend_person_oks({numbered_stamp(1)}).value(), std::vector<std::string>{});
  EXPECT_EQ(spent_person_oks().value(), (std::set{numbered_stamp(1), numbered_stamp(2), numbered_stamp(3)}));
  ASSERT_TRUE(return_person_oks({numbered_stamp(2)}));
  // Giving 2 back removed it from the record, so it can be spent anew.
  EXPECT_EQ(spend_person_oks({numbered_stamp(2)}).value(), std::vector{numbered_stamp(2)});
  EXPECT_FALSE(spend_person_oks({"not a stamp"}));

  // Private to the user, in the private folder beside the key.
  struct stat st {};
  ASSERT_EQ(::stat(spent_person_oks_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(spent_person_oks_path(), dir_.path() / "data/Quobel/private/spent-oks");
}

TEST_F(SpentPersonOksTest, TheRecordKeepsTheNewestStamps) {
  std::vector<std::string> many;
  // Fills the record exactly to its limit with stamps 0 to 9999, oldest first.
  for (std::size_t i = 0; i < kSpentOkLimit; ++i) many.push_back(numbered_stamp(i));
  ASSERT_EQ(spend_person_oks(many).value().size(), kSpentOkLimit);
  ASSERT_EQ(
      spend_person_oks({numbered_stamp(kSpentOkLimit), numbered_stamp(kSpentOkLimit + 1)}).value().size(),
      2u);
  // Two more made 10002, so the two at the front, 0 and 1, were dropped and 2 is now the oldest.
  const auto kept = spent_person_oks().value();
  EXPECT_EQ(kept.size(), kSpentOkLimit);
  EXPECT_FALSE(kept.contains(numbered_stamp(0)));
  EXPECT_FALSE(kept.contains(numbered_stamp(1)));
  EXPECT_TRUE(kept.contains(numbered_stamp(2)));
  EXPECT_TRUE(kept.contains(numbered_stamp(kSpentOkLimit + 1)));
}

TEST_F(SpentPersonOksTest, ARecordThatIsNoPlainFileOfOursIsRefusedAndLeftAlone) {
  const fs::path record = spent_person_oks_path();
  ASSERT_TRUE(spend_person_oks({numbered_stamp(1)}));
  // Tries both a read and a write, since spending must fail too rather than start a new record
  // over the bad one.
  const auto refused = [&](const std::string& what) {
    EXPECT_FALSE(spent_person_oks()) << what;
    EXPECT_FALSE(spend_person_oks({numbered_stamp(9)})) << what;
  };
  fs::remove(record);
  ::tavrin::testing::write_file(dir_.path() / "elsewhere", numbered_stamp(1) + "\n");
  // The target holds a valid stamp line, so the refusal can only come from the link itself.
  fs::create_symlink(dir_.path() / "elsewhere", record);
  refused("a link");
  EXPECT_TRUE(fs::is_symlink(record));
  fs::remove(record);
  ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
  refused("a FIFO");
  EXPECT_TRUE(fs::is_fifo(record));
  fs::remove(record);
  // The NUL and upper-case lines have the right length and fail on their characters alone; "huge"
  // is 10001 * 65 = 650065 bytes, just past the 650000 limit.
  for (const auto& [what, text] : std::vector<std::pair<std::string, std::string>>{
           {"a NUL", numbered_stamp(1) + "\n" + std::string(64, '\0') + "\n"},
           {"cut short", numbered_stamp(1) + "\n" + numbered_stamp(2).substr(0, 30)},
           {"upper case", std::string(64, 'A') + "\n"},
           {"huge", std::string((kSpentOkLimit + 1) * 65, 'a')}}) {
    ::tavrin::testing::write_file(record, text);
    refused(what);
    // The refused spend must not have repaired or replaced the file.
    EXPECT_EQ(::tavrin::testing::read_file(record), text) << what;
  }
}

}  // namespace
}  // namespace tavrin::utils
