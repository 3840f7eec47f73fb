#include "client/demo_households.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "client/private_folder_test_support.h"

namespace tavrin::client {
namespace {

namespace fs = std::filesystem;

class DemoHouseholdsTest : public PrivateFolderTest {
 protected:
  static void plant_marker(const fs::path& vault) {
    fs::create_directories(vault / ".quobel");
    std::ofstream(vault / ".quobel" / "demo-household") << "made up\n";
  }
};

TEST_F(DemoHouseholdsTest, AMarkerARoundWroteIsNotBelievedTheProvisioningsRecordIs) {
  const fs::path vault = scratch_.path() / "Household";
  plant_marker(vault);
  EXPECT_FALSE(is_demo_household(vault));
  EXPECT_FALSE(fs::exists(demo_households_file()));

  const fs::path other = scratch_.path() / "Other";
  fs::create_directories(other);
  ASSERT_TRUE(record_demo_household(other));
  ASSERT_TRUE(record_demo_household(other));  // once
  EXPECT_TRUE(is_demo_household(other));
  EXPECT_TRUE(is_demo_household(scratch_.path() / "x" / ".." / "Other" / ""));  // the same folder
  fs::create_symlink(other, scratch_.path() / "link");
  EXPECT_TRUE(is_demo_household(scratch_.path() / "link"));
  EXPECT_FALSE(is_demo_household(vault));
  EXPECT_FALSE(is_demo_household(scratch_.path() / "Oth"));
  struct stat st {};
  ASSERT_EQ(::stat(demo_households_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(DemoHouseholdsTest, TheDemosOwnFolderCarriesItsFormerMarkerOver) {
  const fs::path demo = demo_household_folder(scratch_.path() / "home");
  EXPECT_FALSE(is_demo_household(demo));
  plant_marker(demo);
  EXPECT_TRUE(is_demo_household(demo));
  // Recorded now: the marker is no longer needed.
  fs::remove(demo / ".quobel" / "demo-household");
  EXPECT_TRUE(is_demo_household(demo));
}

TEST_F(DemoHouseholdsTest, ARecordThatIsNoPlainFileMarksNothingAndHangsNothing) {
  const fs::path vault = scratch_.path() / "Household";
  fs::create_directories(demo_households_file().parent_path());
  ASSERT_EQ(::mkfifo(demo_households_file().c_str(), 0600), 0);
  EXPECT_FALSE(is_demo_household(vault));
  EXPECT_FALSE(record_demo_household(vault));
}

}  // namespace
}  // namespace tavrin::client
