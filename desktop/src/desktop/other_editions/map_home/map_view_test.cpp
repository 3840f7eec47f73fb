#include "desktop/other_editions/map_home/map_view.h"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "desktop/test_support.h"

namespace tavrin::desktop {
namespace {

using decisions::Edition;

void write(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class MapViewTest : public ::testing::Test {
 protected:
  nlohmann::json reply(MapViewRequest request, Edition edition = Edition::brimlo) {
    auto text = map_view_reply(vault_.path(), request, edition);
    EXPECT_TRUE(text) << text.error().to_string();
    return text ? nlohmann::json::parse(*text) : nlohmann::json();
  }
  std::filesystem::path maps() const { return vault_ / "Notes/brimlo/maps"; }

  testing::TempDir vault_;
};

TEST_F(MapViewTest, ThisEditionRefusesBeforeReadingTheVault) {
  write(maps() / "acme/map.md", "---\nrecord: map\n---\n");
  auto refused = map_view_reply(vault_.path(), {std::nullopt, "map", "2026-02-01", {}, {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "map_view is a map command and this is a Quobel build");
}

// The radar carries the bets of the map's plan, each line with its file on disk; another view of
// the same map has none.
TEST_F(MapViewTest, TheRadarCarriesTheBetsOfTheMapsPlan) {
  write(maps() / "acme/map.md", "---\nrecord: map\n---\n");
  write(maps() / "acme/strategy.md", "## Sectors\n- paid \u00b7 focus \u00b7 we can\n");
  write(maps() / "acme/bets/ads.md",
        "---\nrecord: bet\ntitle: Ads\nsector: paid\nstatus: live\n"
        "review: 2026-03-01\n---\n");
  write(maps() / "zeta/map.md", "---\nrecord: map\n---\n");

  const auto radar = reply({"acme", "map", "2026-02-01", {}, {}});
  EXPECT_TRUE(radar["svg"].is_string());
  EXPECT_TRUE(radar["panels"].is_null());
  const auto& bets = radar["bets"];
  EXPECT_EQ(bets["heading"], "Bets");
  ASSERT_EQ(bets["rows"].size(), 6u);
  EXPECT_EQ(bets["rows"][0]["sector"], "paid");
  EXPECT_EQ(
      bets["rows"][0]["bets"],
      nlohmann::json::parse(R"([{"slug":"ads","file":"Notes/brimlo/maps/acme/bets/ads.md","title":"Ads",)"
                            R"("when":"Review 1 Mar","due":false,"path":)" +
                            nlohmann::json((maps() / "acme/bets/ads.md").string()).dump() + "}]"));
  EXPECT_TRUE(bets["rows"][1]["bets"].empty());

  const auto network = reply({"acme", "network", "2026-02-01", {}, {}});
  EXPECT_TRUE(network["bets"].is_null());
  EXPECT_TRUE(network.contains("svg"));

  // A map that is not listed falls back to the first one by name.
  const auto first = reply({"nope", "map", "2026-02-01", {}, {}});
  EXPECT_EQ(first["bets"], radar["bets"]);
}

TEST_F(MapViewTest, NoMapGivesNullAndABareMapAPlanStillToStart) {
  EXPECT_TRUE(reply({std::nullopt, "map", "2026-02-01", {}, {}}).is_null());
  write(maps() / "acme/parties/ann.md", "---\nrecord: party\n---\n");
  EXPECT_TRUE(reply({"acme", "map", "2026-02-01", {}, {}}).is_null());
  write(maps() / "acme/map.md", "---\nrecord: map\n---\n");
  const auto radar = reply({"acme", "map", "2026-02-01", {}, {}});
  ASSERT_TRUE(radar.is_object());
  // A folder without map.md is no map; with it the plan is there, with everything still to do.
  EXPECT_EQ(radar["bets"]["note"],
            "No plan yet: the next round starts it, with the baseline and the research.");
}

}  // namespace
}  // namespace tavrin::desktop
