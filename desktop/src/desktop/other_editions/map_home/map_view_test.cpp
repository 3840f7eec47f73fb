#include "desktop/other_editions/map_home/map_view.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "decisions/other_editions/life_records/scheme_words.h"
#include "decisions/other_editions/naf_panels/view_panels.h"
#include "decisions/other_editions/naf_records/map_view.h"
#include "desktop/test_support.h"
#include "utils/map_notes.h"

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
  EXPECT_TRUE(radar["panels"].is_object());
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

TEST_F(MapViewTest, NoMapGivesNoDrawingAndABareMapAPlanStillToStart) {
  const auto none = nlohmann::json::parse(R"({"svg":null})");
  EXPECT_EQ(reply({std::nullopt, "map", "2026-02-01", {}, {}}), none);
  write(maps() / "acme/parties/ann.md", "---\nrecord: party\n---\n");
  EXPECT_EQ(reply({"acme", "board", "2026-02-01", {}, {}}), none);
  write(maps() / "acme/map.md", "---\nrecord: map\n---\n");
  const auto radar = reply({"acme", "map", "2026-02-01", {}, {}});
  ASSERT_TRUE(radar.is_object());
  // A folder without map.md is no map; with it the plan is there, with everything still to do.
  EXPECT_EQ(radar["bets"]["note"],
            "No plan yet: the next round starts it, with the baseline and the research.");
}

// The panels are the builders' for the map as analysed on the day, view by view; a day that does
// not read leaves them out and keeps the drawing's answer, and a view with none has null.
TEST_F(MapViewTest, ThePanelsAreTheViewsBuiltFromTheAnalysedMap) {
  write(maps() / "acme/map.md", "---\nrecord: map\nname: Acme\n---\n");
  write(vault_ / "Notes/brimlo/who/ann.md", "---\nrecord: who\ntype: person\nname: Ann Lee\n---\n");
  write(maps() / "acme/parties/ann.md",
        "---\nrecord: party\nwho: ann\nkind: customer\nsector: organic\nidentity: named\n"
        "next_step: send the offer\ndue: 2026-02-20\n---\n\n## Log\n\n"
        "- 2026-01-28 \u00b7 replied \u00b7 wrote back \u2014 source: mail: ann@example.com\n");
  write(vault_ / "Registry/me/questions/ask.md", "---\nslug: ask\nstatus: open\nabout: ann\n---\nWho?\n");

  const auto words = decisions::map_scheme_words(Edition::brimlo);
  ASSERT_TRUE(words);
  const auto notes = utils::naf_notes_snapshot(vault_.path());
  const auto screen = decisions::build_map_view(decisions::map_scheme_of(*words), notes, "acme", "2026-02-01",
                                                14, words->ring_labels);
  ASSERT_TRUE(screen);
  decisions::ViewOpts options;
  options.kind = "customer";
  for (const char* view : {"map", "board", "stages", "network", "lifelines"}) {
    const auto shown = reply({"acme", view, "2026-02-01", {}, options});
    const auto built = decisions::build_view_panels(
        view, options, *words, {}, *screen,
        view == std::string_view("stages") ? std::set<std::string>{"ann"} : std::set<std::string>{});
    ASSERT_TRUE(built) << view;
    EXPECT_EQ(shown["panels"], *built) << view;
    EXPECT_EQ(shown["bets"].is_null(), view != std::string_view("map")) << view;
  }
  const auto stages = reply({"acme", "stages", "2026-02-01", {}, {}});
  EXPECT_EQ(stages["panels"]["stages"][1]["rows"][0]["needs_you"], true);
  EXPECT_EQ(stages["panels"]["stages"][1]["rows"][0]["name"], "Ann Lee");
  const auto board = reply({"acme", "board", "2026-02-01", {}, {}});
  EXPECT_EQ(board["panels"]["by_date"][1]["future"][0]["slugs"], nlohmann::json::array({"ann"}));
  EXPECT_EQ(board["panels"]["asks"]["ann"], "About Ann Lee: what is the next step with Ann Lee?");

  const auto undated = reply({"acme", "map", "someday", {}, {}});
  EXPECT_TRUE(undated["panels"].is_null());
  EXPECT_TRUE(undated.contains("svg"));
  EXPECT_TRUE(reply({"acme", "timeline", "2026-02-01", {}, {}})["panels"].is_null());
  std::vector<std::string> keys;
  for (const auto& [key, value] : board.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"bets", "panels", "svg"}));
}

// The subjects of the open question cards, read as every card reader reads a card: a FIFO, a link
// (out of the vault or to another card), a card over the size limit, a truncated card and one with
// a NUL give nothing, and neither does a questions folder that is a link out of the vault.
TEST_F(MapViewTest, OpenCardsSubjectsAreReadFromPlainCardsOnly) {
  const std::filesystem::path questions = vault_ / "Registry/me/questions";
  write(questions / "open.md", "---\nstatus: open\nabout: \"Ann Lee\"\n---\n");
  write(questions / "done.md", "---\nstatus: done\nabout: bo\n---\n");
  write(questions / "bare.md", "---\nstatus: open\n---\n");
  write(questions / "blank.md", "---\nstatus: open\nabout: \"\"\n---\n");
  write(questions / "note.txt", "---\nstatus: open\nabout: txt\n---\n");
  write(questions / "nested/deep.md", "---\nstatus: open\nabout: deep\n---\n");
  write(questions / "cut.md", "---\nstatus: open\nabout: cut");
  write(questions / "nul.md", std::string("---\nstatus: open\nabout: n\0ul\n---\n", 33));
  write(questions / "huge.md",
        "---\nstatus: open\nabout: huge\n---\n" + std::string(std::size_t{2} << 20, 'x'));
  const testing::TempDir outside;
  write(outside / "card.md", "---\nstatus: open\nabout: outside\n---\n");
  std::filesystem::create_symlink(outside / "card.md", questions / "linked.md");
  ASSERT_EQ(::mkfifo((questions / "fifo.md").c_str(), 0600), 0);

  const std::set<std::string> subjects = open_card_about(vault_.path(), questions);
  // The NUL stays inside the subject it was written in, which names no party.
  EXPECT_EQ(subjects, (std::set<std::string>{"Ann Lee", std::string("n\0ul", 4)}));

  const std::filesystem::path linked_folder = vault_ / "Registry/other/questions";
  std::filesystem::create_directories(linked_folder.parent_path());
  std::filesystem::create_symlink(outside.path(), linked_folder);
  EXPECT_TRUE(open_card_about(vault_.path(), linked_folder).empty());
  EXPECT_TRUE(open_card_about(vault_.path(), outside.path()).empty());
  EXPECT_TRUE(open_card_about(vault_.path(), vault_ / "missing").empty());
}

}  // namespace
}  // namespace tavrin::desktop
