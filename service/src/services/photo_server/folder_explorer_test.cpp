#include "services/photo_server/folder_explorer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/home_guard/scope.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/files/service_folders.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

class FolderExplorerTest : public ::testing::Test {
 protected:
  FolderExplorerTest() {
    tavrin::testing::write_file(root_ / "b.txt", std::string(1024, 'x'));
    tavrin::testing::write_file(root_ / "A.txt", "hi");
    tavrin::testing::write_file(root_ / "sub" / "deep" / "inner.txt", "123");
    tavrin::testing::write_file(root_ / "sub" / "._resource", "");
    tavrin::testing::write_file(root_ / ".DS_Store", "");
    tavrin::testing::write_file(root_ / ".hidden", "");
    fs::create_symlink(root_ / "A.txt", root_ / "link.txt");
  }
  Result<std::string> explore(std::uint64_t depth, std::uint64_t max_tokens = 4000, std::uint64_t offset = 0,
                              std::string path = "") {
    return explore_folder({path.empty() ? root_.string() : path, max_tokens, depth, false, offset}, scratch_);
  }
  static std::string body(const std::string& page) { return page.substr(page.find('\n') + 1); }

  tavrin::testing::TempDir tmp_;
  utils::ScopedServiceFolders folders_{utils::service_folders_under(tmp_.path())};
  fs::path root_ = tmp_.path() / "root";
  fs::path scratch_ = tmp_.path() / "scratch";
};

TEST_F(FolderExplorerTest, FoldersComeFirstThenFilesByNameWithoutLinksOrSystemFiles) {
  auto page = explore(2);
  ASSERT_TRUE(page) << page.error().to_string();
  const std::string today = short_date_text(Clock::now());
  EXPECT_EQ(body(*page), root_.string() + "/\n  sub/  " + today + "\n    deep/  " + today +
                             "\n  .hidden  0B  " + today + "\n  A.txt  2B  " + today + "\n  b.txt  1KB  " +
                             today + "\n");
  const std::string id = explore_scan_id(root_.string(), 2, false);
  EXPECT_TRUE(page->starts_with("[scan_id=" + id +
                                " file=" + (scratch_ / "explore-cache" / (id + ".txt")).string() +
                                " lines=7 showing=1-7]\n"))
      << *page;
  // Depth 0 and 1 list the same entries, without subtrees.
  EXPECT_EQ(body(*explore(0)), body(*explore(1)));
  EXPECT_THAT(body(*explore(1)), Not(HasSubstr("deep")));
}

TEST_F(FolderExplorerTest, PagesAreCutFromOneCachedScan) {
  const std::string id = explore_scan_id(root_.string(), 2, false);
  ASSERT_TRUE(explore(2));
  tavrin::testing::write_file(root_ / "late.txt", "added after the scan");
  auto small = explore(2, 30, 1);  // two lines from the second on, same scan
  ASSERT_TRUE(small);
  EXPECT_TRUE(small->starts_with("[scan_id=" + id)) << *small;
  EXPECT_THAT(*small, HasSubstr("lines=7 showing=2-3]\n")) << *small;
  EXPECT_TRUE(small->ends_with("\n[+4 more lines, use offset=3]")) << *small;
  EXPECT_THAT(*small, Not(HasSubstr("late.txt")));
  auto none = explore(2, 14, 2);
  EXPECT_THAT(*none, HasSubstr("showing=3-2]\n\n[+5 more lines, use offset=2]")) << *none;
  EXPECT_TRUE(explore(2, 4000, 7)->ends_with("]\n[offset 7 beyond 7 total lines]"));
  // Another depth is another scan, which sees the new file.
  EXPECT_THAT(*explore(3), HasSubstr("late.txt"));
}

TEST_F(FolderExplorerTest, FilesOddEntriesAndRefusals) {
  auto file = explore(2, 4000, 0, (root_ / "b.txt").string());
  ASSERT_TRUE(file);
  EXPECT_THAT(*file, HasSubstr(" lines=1 showing=1-1]\n" + (root_ / "b.txt").string() + " 1KB ")) << *file;
  EXPECT_EQ(explore(2, 4000, 0, (root_ / "link.txt").string()).error().to_string(),
            (root_ / "link.txt").string() + " is not a file or directory");
  EXPECT_TRUE(
      explore(2, 4000, 0, (root_ / "missing").string()).error().to_string().starts_with("Cannot access "));
  EXPECT_FALSE(explore(2, 4000, 0, "relative/path"));
  EXPECT_FALSE(explore(2, 4000, 0, home_folder_text() + "/.ssh/id_rsa"));
}

// The configuration folder (here inside the explored tree, as the vault's ".quobel" is) is listed
// on the walk but never opened, and is refused as the path itself.
TEST_F(FolderExplorerTest, TheConfigurationFolderIsListedButNotOpened) {
  utils::ScopedServiceFolders config_in_tree{utils::service_folders_under(tmp_.path(), root_ / "sub")};
  tavrin::testing::write_file(root_ / "sub" / "config.json", "{\"token\": \"secret\"}");
  auto page = explore(3);
  ASSERT_TRUE(page) << page.error().to_string();
  const std::string today = short_date_text(Clock::now());
  EXPECT_EQ(body(*page), root_.string() + "/\n  sub/  " + today + "\n  .hidden  0B  " + today +
                             "\n  A.txt  2B  " + today + "\n  b.txt  1KB  " + today + "\n");
  for (const fs::path& inside : {root_ / "sub", root_ / "sub" / "deep", root_ / "sub" / "config.json"}) {
    auto refused = explore(2, 4000, 0, inside.string());
    ASSERT_FALSE(refused) << inside;
    EXPECT_EQ(refused.error().to_string(), "Refusing " + inside.string() +
                                               ": it is in the app's configuration folder, which is closed "
                                               "to reading");
  }
}

TEST(FolderExplorerTexts, SizesAndDates) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  for (const Case& c : {Case{0, "0B"}, Case{1023, "1023B"}, Case{1024, "1KB"}, Case{1048575, "1023KB"},
                        Case{1048576, "1.0MB"}, Case{1610612736, "1.5GB"}, Case{1099511627776ull, "1.0TB"}})
    EXPECT_EQ(human_size_text(c.bytes), c.text) << c.bytes;
  const auto now = Clock::from_time_t(1718000000);  // 2024-06-10
  EXPECT_EQ(short_date_text(Clock::from_time_t(1704153600), now), "01-02");
  EXPECT_EQ(short_date_text(Clock::from_time_t(1672704000), now), "2023-01-03");
  EXPECT_EQ(short_date_text(std::nullopt, now), "?");
  EXPECT_EQ(short_date_text(Clock::from_time_t(-5), now), "?");
}

}  // namespace
}  // namespace tavrin::services
