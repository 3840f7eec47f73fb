#include "services/favour_ask/growth_activity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "testing/temp_dir.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

class GrowthActivityTest : public ::testing::Test {
 protected:
  void SetUp() override { vault_ = scratch_.path(); }
  void write(const std::string& relative, const std::string& text) {
    const auto p = vault_ / "Notes/brimlo/maps" / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  std::vector<std::string> scan(std::string_view today = "2025-07-15") {
    return scan_growth_maps_activity_on(vault_, today);
  }
  ::tavrin::testing::TempDir scratch_{"growth-activity"};
  fs::path vault_;
};

TEST_F(GrowthActivityTest, NoMapsNoMonths) {
  EXPECT_TRUE(scan().empty());
  fs::create_directories(vault_ / "Notes/brimlo/maps");
  EXPECT_TRUE(scan().empty());
}

TEST_F(GrowthActivityTest, ScanMonths) {
  struct Case {
    const char* map;
    std::vector<std::string> months;
  };
  const Case cases[] = {
      {"---\nfirst_scan: done 2025-03-14\n---\n", {"2025-03"}},
      {"---\nfirst_scan: done 2025-03-14\nlast_scan: 2025-05-02\n---\n", {"2025-05"}},
      {"---\nfirst_scan: done 2025-03-14\nlast_scan: '2025-05-02'\n---\n", {"2025-05"}},
      {"---\nfirst_scan: done 2025-03-14\nlast_scan: \"2025-05\"\n---\n", {"2025-05"}},
      // The current month counts from its first day; a later one counts nothing at all.
      {"---\nfirst_scan: done 2025-03-14\nlast_scan: 2025-07-20\n---\n", {"2025-07"}},
      {"---\nfirst_scan: done 2025-03-14\nlast_scan: 2025-08-01\n---\n", {}},
      // An unusable last scan leaves the first scan standing.
      {"---\nfirst_scan: done 2025-03-14\nlast_scan: soon\nlast_scan: 2025-05-02\n---\n", {"2025-03"}},
      {"---\nfirst_scan: done 2025-09-01\n---\n", {}},
      {"---\nfirst_scan: pending\nlast_scan: 2025-05-02\n---\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.map);
    fs::remove_all(vault_);
    write("acme/map.md", c.map);
    EXPECT_EQ(scan(), c.months);
  }
}

TEST_F(GrowthActivityTest, PartiesDraftsAndCampaignsOfScannedMapsOnly) {
  const std::string scanned = "---\nfirst_scan: done 2025-01-10\n---\n";
  write("acme/map.md", scanned);
  write("acme/parties/kim.md",
        "# Kim\n- 2025-04-09 \xC2\xB7 met at the fair\r\n"
        " - 2025-02-01 \xC2\xB7 indented\n"
        "- 2025-02-02 - hyphen\n"
        "- 2025-08-01 \xC2\xB7 later than today\n"
        "- 2025-06-3x \xC2\xB7 not a date\n");
  write("acme/drafts/2025-06-01-offer.md", "x");
  write("acme/drafts/offer-2025-05-01.md", "x");
  write("acme/campaigns/2025-01-20-spring/brief.md", "x");
  write("beta/map.md", "---\nfirst_scan: done 2025-06-30\n---\n");
  write("beta/drafts/2024-12-24-note.md", "x");
  write("unscanned/map.md", "---\ntitle: not yet\n---\n");
  write("unscanned/parties/x.md", "- 2025-03-03 \xC2\xB7 a trace of a map never scanned\n");
  write("unscanned/drafts/2025-02-02-x.md", "x");
  EXPECT_EQ(scan(), (std::vector<std::string>{"2024-12", "2025-01", "2025-04", "2025-06"}));
  EXPECT_EQ(scan("2025-05-31"), (std::vector<std::string>{"2024-12", "2025-01", "2025-04"}));
}

TEST_F(GrowthActivityTest, AFifoAmongTheMapsFilesIsPassedOver) {
  // A FIFO as a map or as a party file: the scan neither hangs nor loses the other maps.
  write("acme/map.md", "---\nfirst_scan: done 2025-03-14\n---\n");
  fs::create_directories(vault_ / "Notes/brimlo/maps/acme/parties");
  fs::create_directories(vault_ / "Notes/brimlo/maps/pipe");
  ASSERT_EQ(::mkfifo((vault_ / "Notes/brimlo/maps/acme/parties/p.md").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((vault_ / "Notes/brimlo/maps/pipe/map.md").c_str(), 0600), 0);
  EXPECT_EQ(scan(), std::vector<std::string>{"2025-03"});
}

}  // namespace
}  // namespace tavrin::services
