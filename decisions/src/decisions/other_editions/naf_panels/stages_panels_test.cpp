/*
 * Runs build_stages_panels on small screens whose rings, cells, people and moves are set by hand,
 * and checks the JSON it returns. stages_of supplies the test words and a default locale, and two
 * tests call the builder directly to use other words. The sectors are still those of
 * growth_screen(), organic and paid, so a ring with cells for organic alone has a count that is
 * only a lower bound unless a sector filter is set.
 */
#include "decisions/other_editions/naf_panels/stages_panels.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

#include "decisions/other_editions/naf_draw/entry.h"
#include "decisions/other_editions/naf_panels/panel_test_support.h"

namespace tavrin::decisions {
namespace {

using nlohmann::json;
using panel_tests::add_cell;
using panel_tests::add_move;
using panel_tests::add_placed;
using panel_tests::growth_screen;

// A screen whose rings are the ones given (index and name), with no cells.
MapScreen screen_with_rings(std::vector<Ring> rings) {
  MapScreen screen = growth_screen();
  screen.summary.rings = std::move(rings);
  return screen;
}

// The defaults mean no filter and no open questions.
json stages_of(const MapScreen& screen, ViewOpts options = {}, const std::set<std::string>& open = {}) {
  return build_stages_panels(options, panel_tests::brimlo_words_for_tests(), UiLocale{}, screen, open);
}

TEST(StagesPanels, OnlyRingZeroGivesNoStagesAndStillAFooter) {
  // With ring 0 alone the stages must be an empty array, not null, while the footer still takes
  // its name from that ring.
  const json panels = stages_of(screen_with_rings({{0, "Strangers", {}}}));
  EXPECT_EQ(panels["stages"], json::array());
  EXPECT_EQ(panels["footer"], "Strangers is the market; it stays on the Radar.");
  SchemeWords words = panel_tests::brimlo_words_for_tests();
  // Without view labels the view's name comes from the general texts. With no rings either, ring 0
  // is called "Ring 0".
  words.view_labels.clear();
  EXPECT_EQ(build_stages_panels({}, words, UiLocale{}, screen_with_rings({}), {})["footer"],
            "Ring 0 is the market; it stays on the Radar.");
}

// Each case gives one ring a count per sector and checks the sum, how sure it is and which sectors
// are listed as missing.
TEST(StagesPanels, CountsCombineOverTheSectorsConsidered) {
  struct Case {
    const char* name;
    std::optional<Count> organic;  // none: no cell
    std::optional<Count> paid;
    std::string state;
    json n;
    std::vector<std::string> not_counted;
  };
  // 3 and at least 4 make at least 7. 3 and an unknown make at least 3, with paid listed, while
  // two exact counts stay exact and list nobody.
  const Case cases[] = {
      {"no cell at all", std::nullopt, std::nullopt, "unknown", nullptr, {"organic", "paid"}},
      {"exact and at least", Count::exact(3), Count::at_least(4), "at_least", 7, {}},
      {"exact and unknown", Count::exact(3), Count::unknown(), "at_least", 3, {"paid"}},
      {"both exact", Count::exact(3), Count::exact(4), "exact", 7, {}},
  };
  for (const Case& c : cases) {
    MapScreen screen = screen_with_rings({{0, "Unaware", {}}, {2, "Engaged", {"replied", "first_call"}}});
    if (c.organic) add_cell(screen, "organic", 2, *c.organic);
    if (c.paid) add_cell(screen, "paid", 2, *c.paid);
    // Ring 2 is the first stage, because ring 0 gets none.
    const json stage = stages_of(screen)["stages"][0];
    EXPECT_EQ(stage["count"], (json{{"state", c.state}, {"n", c.n}})) << c.name;
    EXPECT_EQ(stage["not_counted"], c.not_counted) << c.name;
    // Without any number the bar is 0, the label is "?", and how many are not named is null
    // instead of 0.
    if (c.n.is_null()) {
      EXPECT_EQ(stage["bar"], 0) << c.name;
      EXPECT_TRUE(stage["more_not_named"].is_null()) << c.name;
      EXPECT_EQ(stage["count_label"], "?") << c.name;
      EXPECT_EQ(stage["not_counted_text"], "Not counted: Organic, Paid, no source connected.") << c.name;
    }
  }
  // The sector filter counts that sector alone.
  MapScreen screen = screen_with_rings({{2, "Engaged", {}}});
  // Both sectors together would give at least 3. With organic alone the 3 is exact, as the unknown
  // paid cell is not considered.
  add_cell(screen, "organic", 2, Count::exact(3));
  add_cell(screen, "paid", 2, Count::unknown());
  ViewOpts organic;
  organic.sector = "organic";
  const json panels = stages_of(screen, organic);
  EXPECT_EQ(panels["stages"][0]["count"], (json{{"state", "exact"}, {"n", 3}}));
  EXPECT_EQ(panels["sectors"], json::parse(R"([{"key":null,"label":"All sectors","on":false},
      {"key":"organic","label":"Organic","on":true},{"key":"paid","label":"Paid","on":false}])"));
}

TEST(StagesPanels, BarsHintsAndTheKindFilter) {
  // The rings are given as 3, 1, 2 to show that the stages are sorted by index.
  MapScreen screen = screen_with_rings({{3, "Three", {}}, {1, "One", {"first_call", "met"}}, {2, "Two", {}}});
  // Counts of 0, 9 and 99 give the bars log 1, log 10 and log 100 over log 100, which are 0, 0.5
  // and 1.
  add_cell(screen, "organic", 1, Count::exact(0));
  add_cell(screen, "organic", 2, Count::exact(9));
  add_cell(screen, "organic", 3, Count::exact(99));
  json stages = stages_of(screen)["stages"];
  ASSERT_EQ(stages.size(), 3u);
  EXPECT_EQ(stages[0]["name"], "One");
  EXPECT_EQ(stages[0]["bar"], 0);
  EXPECT_NEAR(stages[1]["bar"].get<double>(), 0.5, 1e-12);
  EXPECT_EQ(stages[2]["bar"], 1);
  // Brimlo's words have no hints by ring: the event words stand in.
  EXPECT_EQ(stages[0]["hint"], "first call, met");
  // A ring with neither a description nor events has a null hint.
  EXPECT_TRUE(stages[1]["hint"].is_null());
  SchemeWords nestora = *map_scheme_words(Edition::nestora);
  EXPECT_EQ(build_stages_panels({}, nestora, UiLocale{}, screen, {})["stages"][0]["hint"],
            "written, called or met once");

  // A kind: its counts by kind; a lower bound when any cell counts people outside the breakdown.
  Cell& two = screen.summary.cells[1];
  two.by_kind = {{"customer", 4}, {"press", 5}};
  screen.summary.cells[2].by_kind = {{"press", 90}};
  screen.summary.cells[2].anonymous = 9;
  ViewOpts press;
  press.kind = "press";
  press.sector = "organic";  // the other sector, with no cells, would make every count a lower bound
  stages = stages_of(screen, press)["stages"];
  // Ring 1's cell has no breakdown and no anonymous people, so the kind's count there is an exact
  // 0. Ring 2 has 5 press and nobody outside the breakdown, so it is exact as well.
  EXPECT_EQ(stages[0]["count"], (json{{"state", "exact"}, {"n", 0}}));
  EXPECT_EQ(stages[1]["count"], (json{{"state", "exact"}, {"n", 5}}));
  // The 9 anonymous people could be press too, hence at least 90 and the "≥" in the label.
  EXPECT_EQ(stages[2]["count"], (json{{"state", "at_least"}, {"n", 90}}));
  EXPECT_EQ(stages[2]["count_label"], "\u226590");
}

TEST(StagesPanels, RowsWhoNeedsYouFirstAndWhoMovedIn) {
  MapScreen screen = screen_with_rings({{2, "Engaged", {}}});
  // Five are counted and four of the people below are in this ring, which leaves one not named.
  add_cell(screen, "organic", 2, Count::exact(5));
  add_placed(screen, "zed", "zed", "organic", 2);
  add_placed(screen, "amy", "Amy", "organic", 2);
  // The next step and its past due date make Bob late, which puts him before Amy. His kind is what
  // the filter at the end picks out.
  PlacedParty& late = add_placed(screen, "bob", "Bob", "organic", 2, "press");
  late.next_step = "call";
  late.due = "2026-03-01";
  add_placed(screen, "cat", "Cat", "organic", 2);
  add_placed(screen, "far", "Far", "organic", 3);
  add_move(screen, "amy", "Amy", 1, 2);
  add_move(screen, "bob", "Bob", std::nullopt, 2);
  add_move(screen, "ghost", "Ghost", 1, 2);      // not on the map any more
  add_move(screen, "zed", "zed", 3, 2);          // moved out to this ring
  // Cat is placed in organic but her move says paid, so a sector filter goes by the move and drops
  // her arrival.
  add_move(screen, "cat", "Cat", 0, 2, "paid");  // in the other sector

  // Zed has an open question and comes first although his name sorts last. "nobody" matches no
  // party and adds no row.
  const json stage = stages_of(screen, {}, {"zed", "nobody"})["stages"][0];
  std::vector<std::string> rows;
  for (const json& row : stage["rows"]) rows.push_back(row["slug"]);
  EXPECT_EQ(rows, (std::vector<std::string>{"zed", "bob", "amy", "cat"}));
  EXPECT_EQ(stage["rows"][0]["tags"][0]["key"], "needs_you");
  // Amy, Bob, Ghost and Cat. Zed came from ring 3, so he is listed in the ring but is not an
  // arrival.
  EXPECT_EQ(stage["moved_in"], 4);
  EXPECT_EQ(stage["moved_in_text"], "+4 this week");
  EXPECT_EQ(stage["more_not_named"], 1);
  EXPECT_EQ(stage["more_not_named_text"], "and 1 more not named");

  ViewOpts press;
  press.kind = "press";
  press.sector = "organic";
  const json filtered = stages_of(screen, press)["stages"][0];
  // Only Bob is left: Amy is not press, and Cat's move is in the other sector.
  EXPECT_EQ(filtered["moved_in"], 1) << "the ghost's kind is not known";
  EXPECT_EQ(filtered["rows"].size(), 1u);
  EXPECT_EQ(stages_of(screen, press)["kinds"][0],
            json::parse(R"({"key":null,"label":"Everyone","on":false})"));
}

}  // namespace
}  // namespace tavrin::decisions
