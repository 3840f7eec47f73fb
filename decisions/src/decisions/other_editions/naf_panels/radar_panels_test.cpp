/*
 * Checks the texts around the radar map: filter chips and switches, the inspector for what was
 * pressed, sector buttons, the side panel, the problems block and the JSON made from them. Tests
 * that need a map start from a fresh growth_screen() and add cells, placed people or moves to it,
 * then compare whole structs or finished sentences. Several tests go on changing the same screen
 * or words between checks, so their later expectations depend on the earlier steps and on the
 * order in which moves were added.
 */
#include "decisions/other_editions/naf_panels/radar_panels.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "decisions/other_editions/naf_panels/panel_test_support.h"

namespace tavrin::decisions {
namespace {

using panel_tests::add_cell;
using panel_tests::add_move;
using panel_tests::add_placed;
using panel_tests::growth_screen;
using panel_tests::move_reason;

// `band` takes either one ring's number or InnerBand for the rings drawn together. Without an
// owner the hit stands for the sector's cell as a whole.
MapHit pressed_cell(std::string sector, HitBand band, std::optional<std::string> owner = std::nullopt) {
  return MapHit{MapHit::Cell{band, std::move(sector), std::move(owner)}};
}

// Marks a toggle that is on with "*", so one comparison covers the labels, their order and which
// of them is on.
std::vector<std::string> toggle_labels(const std::vector<ViewToggle>& toggles) {
  std::vector<std::string> labels;
  for (const ViewToggle& t : toggles) labels.push_back(t.label + (t.on ? "*" : ""));
  return labels;
}

TEST(RadarControls, KindChipsAndSwitches) {
  // Not const, because the plural and singular labels are changed further down to reach the
  // fallbacks.
  SchemeWords words = panel_tests::brimlo_words_for_tests();
  const auto screen = growth_screen();
  RadarSelection selection;
  selection.who_pays = true;
  const RadarPanels panels = build_radar_panels(screen, selection, words, UiLocale{});
  // Six kinds in the words: the first four follow "Everyone".
  EXPECT_EQ(toggle_labels(panels.kinds),
            (std::vector<std::string>{"Everyone*", "Customers", "Partners", "Investors", "Testers"}));
  // The switch repeats the selection it was built from, while `inner`, which the selection left
  // alone, comes out off.
  EXPECT_EQ(panels.who_pays, (ViewSwitch{"Who pays", true}));
  EXPECT_EQ(panels.inner, (ViewSwitch{"Open the inner rings", false}));

  // A kind without a plural label is its label and "s"; a filter that names no chip leaves every
  // chip off.
  words.kind_labels = {{"customer", ""}};
  // Index 1 must be the partner entry, so this relies on the order of the test words. With the
  // plurals replaced above, "Partner firm" becomes "Partner firms", and customer, whose plural is
  // present but empty, falls back to "Customers" in the same way.
  words.kind_labels_singular[1].second = "Partner firm";
  EXPECT_EQ(toggle_labels(kind_toggles("Everyone", "nobody", words)),
            (std::vector<std::string>{"Everyone", "Customers", "Partner firms", "Investors", "Testers"}));
  // A filter that does name a chip turns on that chip and turns "Everyone" off.
  EXPECT_EQ(toggle_labels(kind_toggles("Everyone", "partner", words)),
            (std::vector<std::string>{"Everyone", "Customers", "Partner firms*", "Investors", "Testers"}));
  // The chips are made from the singular labels: with none left only "Everyone" remains, and it is
  // on because no kind is chosen.
  words.kind_labels_singular.clear();
  EXPECT_EQ(toggle_labels(kind_toggles("Everyone", std::nullopt, words)),
            (std::vector<std::string>{"Everyone*"}));
}

// The first half covers having nothing to explain, the second the market title as the summary
// learns more: no number, an estimate, a cited figure, then a cited figure with its own noun.
TEST(RadarInspector, TheHintAndTheMarket) {
  const SchemeWords words = panel_tests::brimlo_words_for_tests();
  auto screen = growth_screen();
  const RadarInspector hint = radar_inspector(screen, MapHit{MapHit::Centre{}}, words, UiLocale{});
  // Pressing the centre and pressing nothing must give the same hint.
  EXPECT_EQ(hint, radar_inspector(screen, std::nullopt, words, UiLocale{}));
  EXPECT_EQ(hint.kind, "hint");
  EXPECT_EQ(
      hint.title,
      "Click a cell to see what it holds and where the number comes from. Click a sector's name to open it.");
  EXPECT_FALSE(hint.detail || hint.open_sector || hint.ask);

  const MapHit market{MapHit::Market{}};
  EXPECT_EQ(radar_inspector(screen, market, words, UiLocale{}).title,
            "The market: unknown. Tell it who your market is.");
  // An estimate alone gives "about 12,000 people", with no source named.
  screen.summary.market_estimate = 12000;
  EXPECT_EQ(radar_inspector(screen, market, words, UiLocale{}).title, "The market: about 12,000 people.");
  // The estimate of 12000 is still set here, so this also checks that a cited market wins over it.
  // The empty `what` reads as "people" until it is filled in below.
  screen.summary.market = Market{2500000, "", Citation{"url", "stats.example.org", "2026-01-05"}};
  const RadarInspector cited = radar_inspector(screen, market, words, UiLocale{});
  EXPECT_EQ(cited.title, "The market: about 2,500,000 people. Source: url \u00b7 stats.example.org.");
  EXPECT_EQ(cited.ask, (AskPrompt{"Ask about this", "The market", "About The market: "}));
  screen.summary.market->what = "bakeries";
  EXPECT_EQ(radar_inspector(screen, market, words, UiLocale{}).title,
            "The market: about 2,500,000 bakeries. Source: url \u00b7 stats.example.org.");
}

// Covers a press on the joined inner rings, on an empty ring and on a single counted ring. The
// expected detail lines are sums over the cells added here, so changing one number in the setup
// changes several parts of the text.
TEST(RadarInspector, ACellItsCountAndWhereItComesFrom) {
  const SchemeWords words = panel_tests::brimlo_words_for_tests();
  auto screen = growth_screen();
  // The inner band: three rings exact, ring 8 not known at all.
  for (std::uint64_t ring : {5, 6, 7}) {
    // Rings 5, 6 and 7 get the counts 2, 3 and 4, which add up to 9. Customers are 1, 2 and 3, so
    // 6 in all, with one tester per ring making 3.
    Cell& cell = add_cell(screen, "organic", ring, Count::exact(ring - 3));
    cell.by_kind = {{"customer", ring - 4}, {"tester", 1}};
    // One payer in ring 5 and four anonymous people in ring 7 give the "1 pays" and "4 counted by
    // a source" parts. The other rings hold zero.
    cell.paying = ring == 5 ? 1 : 0;
    cell.anonymous = ring == 7 ? 4 : 0;
  }
  // One unknown ring is enough to turn the exact 9 into "At least 9".
  add_cell(screen, "organic", 8, Count::unknown());
  // Added out of alphabetical order, and six of them, to show both the sorting by name and the cut
  // of the named list.
  for (const char* name : {"Zoe", "Ann", "Bea", "Cal", "Dan", "Eve"})
    add_placed(screen, name, name, "organic", 6);
  // Yul is in the innermost counted ring of the setup, so he is named before the people of ring 6
  // although his name sorts after most of theirs. Pat belongs to the other sector and must not be
  // named.
  add_placed(screen, "yul", "Yul", "organic", 5);
  add_placed(screen, "pat", "Pat", "paid", 5);

  // The owner's odd capitals come back as "Ana Rose" in the title.
  const RadarInspector inner =
      radar_inspector(screen, pressed_cell("organic", InnerBand{}, "ana ROSE"), words, UiLocale{});
  EXPECT_EQ(inner.kind, "cell");
  EXPECT_EQ(inner.title, "Organic \u00b7 Ana Rose \u00b7 Using it");
  // The list of names stops at five: Yul from ring 5, then Ann to Dan from ring 6, leaving out Eve
  // and Zoe.
  EXPECT_EQ(
      inner.detail,
      "At least 9 \u2014 we know 9 by name, and no source counts the whole cell \u00b7 6 customer, 3 tester "
      "\u00b7 1 pays \u00b7 4 counted by a source, not by name \u00b7 named: Yul, Ann, Bea, Cal, Dan");
  EXPECT_EQ(inner.open_sector, (OpenSector{"Open Organic", "organic"}));
  // The question's subject has the sector and the band but not the owner, unlike the title.
  EXPECT_EQ(inner.ask,
            (AskPrompt{"Ask about this", "Organic \u00b7 Using it", "About Organic \u00b7 Using it: "}));

  // A ring with no cell of the sector and nobody in it: the unknown count alone.
  const RadarInspector empty =
      radar_inspector(screen, pressed_cell("paid", std::uint64_t{3}), words, UiLocale{});
  EXPECT_EQ(empty.title, "Paid \u00b7 Considering");
  EXPECT_EQ(empty.detail, "Unknown \u2014 no source counts this cell");
  // Ring 6 alone is exact, so the count stands without an explanation. Nobody pays or is anonymous
  // there, so those parts are left out, and Zoe is the sixth name and is cut.
  EXPECT_EQ(radar_inspector(screen, pressed_cell("organic", std::uint64_t{6}), words, UiLocale{}).detail,
            "3 \u00b7 2 customer, 1 tester \u00b7 named: Ann, Bea, Cal, Dan, Eve");
}

TEST(RadarSectorButtons, UsingItAndWhoMovedIn) {
  const SchemeWords words = panel_tests::brimlo_words_for_tests();
  auto screen = growth_screen();
  // An exact 2 and an at-least 1, with no cells for the other inner rings, give "≥3 using".
  add_cell(screen, "organic", 5, Count::exact(2));
  add_cell(screen, "organic", 6, Count::at_least(1));
  add_move(screen, "ana", "Ana", 1, 2, "organic");
  // Bo goes from ring 4 to ring 1, which is outward, so organic counts Ana alone.
  add_move(screen, "bo", "Bo", 4, 1, "organic");
  // Cy has no earlier ring and counts as coming from ring 0. That makes one arrival in paid, whose
  // count is unknown, so the arrival is shown instead of the missing source.
  add_move(screen, "cy", "Cy", std::nullopt, 1, "paid");
  EXPECT_EQ(
      radar_sector_buttons(screen, words, UiLocale{}),
      (std::vector<SectorButton>{{"organic", "ORGANIC", "\u22653 using", false, "+1 moved in this week"},
                                 {"paid", "PAID", "unknown", true, "+1 moved in this week"}}));
  // Takes away Cy's move, the last one added. With neither a number nor an arrival the button says
  // that no source is connected.
  screen.board.past.moves.pop_back();
  EXPECT_EQ(radar_sector_buttons(screen, words, UiLocale{})[1].sub, "no source connected");
}

// Reads the panel three times: with no moves and the shared place unknown, with four moves and an
// empty list of places, and with places named.
TEST(RadarSidePanel, MovesFlowAndSources) {
  const SchemeWords words = panel_tests::brimlo_words_for_tests();
  auto screen = growth_screen();
  SidePanel side = radar_side_panel(screen, words, UiLocale{});
  EXPECT_TRUE(side.moves.empty());
  EXPECT_EQ(side.nobody_moved, "Nobody moved this week.");
  ASSERT_TRUE(side.flow);
  ASSERT_EQ(side.flow->bars.size(), 4u);
  // Neither value can be below zero, so a sum of zero shows that both are zero, including the
  // fraction of a week without moves.
  for (const FlowBar& bar : side.flow->bars) EXPECT_EQ(bar.count + bar.fraction, 0) << bar.label;
  EXPECT_EQ(side.flow->not_counted, "Not counted: Organic, Paid, no source connected.");
  EXPECT_EQ(
      side.sources->shared,
      "Your team's place: not named yet. Tell me below where your team keeps its work, a shared folder or a "
      "repo, or your own folder if you work alone.");
  EXPECT_FALSE(side.sources->named);

  // Bo is added first but expected last, because inward moves are listed before outward ones.
  add_move(screen, "bo", "bo van dyke", 4, 1);
  // A newcomer placed at ring 0 has moved neither way and must appear in neither the list nor the
  // bars.
  add_move(screen, "new0", "Nobody Yet", std::nullopt, 0);
  add_move(screen, "ana", "Ana  Rose Lee", std::nullopt, 2, "paid",
           move_reason("2026-03-08", "met at the fair", "url", "https://ana@www.fair.example:8080/day?x=1"));
  // Checks an accented initial, a reason that already ends in a full stop and so gets no second
  // one, and a date in another year, which keeps its year.
  add_move(screen, "cy", "\u00e9mile", 2, 4, "organic", move_reason("2025-12-30", "signed."));
  // A known zero is still a count, so paid leaves the "Not counted" line.
  add_cell(screen, "paid", 3, Count::exact(0));
  // An empty list means that there is no shared place, which is a different answer from the unset
  // value above.
  screen.summary.shared = std::vector<std::string>{};
  side = radar_side_panel(screen, words, UiLocale{});
  EXPECT_EQ(side.moves, (std::vector<MoveLine>{{"ana", "AR", "Ana  Rose Lee", "New \u2192 Engaged", true,
                                                "met at the fair.", "fair.example \u00b7 8 Mar"},
                                               {"cy", "\u00c9", "\u00e9mile", "Engaged \u2192 Invested", true,
                                                "signed.", "said Ana \u00b7 30 Dec 2025"},
                                               {"bo", "BV", "bo van dyke", "Invested \u2192 Touched", false,
                                                std::nullopt, std::nullopt}}));
  EXPECT_FALSE(side.nobody_moved);
  std::vector<std::pair<std::string, std::uint64_t>> bars;
  for (const FlowBar& bar : side.flow->bars) bars.emplace_back(bar.label, bar.count);
  // Ana's jump to ring 2 fills the first bar. Émile's move from 2 to 4 crosses two borders and
  // counts in both the second and the third.
  EXPECT_EQ(bars, (std::vector<std::pair<std::string, std::uint64_t>>{{"Touched \u2192 Engaged", 1},
                                                                      {"Engaged \u2192 Considering", 1},
                                                                      {"Considering \u2192 Invested", 1},
                                                                      {"Moved out", 1}}));
  EXPECT_EQ(side.flow->bars[3].fraction, 1);
  EXPECT_TRUE(side.flow->bars[3].outward);
  EXPECT_FALSE(side.flow->bars[0].outward);
  EXPECT_EQ(side.flow->not_counted, "Not counted: Organic, no source connected.");
  EXPECT_EQ(side.sources->shared, "No shared place: I work from this vault, and everything stays here.");
  screen.summary.shared = std::vector<std::string>{"~/team", "git: shop"};
  side = radar_side_panel(screen, words, UiLocale{});
  EXPECT_EQ(side.sources,
            (SourcesBlock{{"Sources", "YOURS"},
                          "Your team's place. I work from here and write back what a teammate would need:",
                          true,
                          {"~/team", "git: shop"}}));
}

TEST(RadarSidePanel, WhereAReasonWasSeen) {
  struct Case {
    Citation source;
    std::string want;
  };
  // The photo's file name is dropped, links shrink to their host, and a mail address stops before
  // "@". A link with no host falls back to scheme and text. The last label would have 47
  // characters: it keeps 31, "thread " and 24 letters, before the ellipsis.
  const Case cases[] = {
      {{"photo", "IMG_0042.HEIC", std::nullopt}, "photo"},
      {{"url", "https://ana:pw@www.example.com:8443/x", "2026-03-01"}, "example.com"},
      {{"url", " <http://shop.example/?q=1> ", std::nullopt}, "shop.example"},
      {{"mail", "<ana@example.com>", std::nullopt}, "mail ana"},
      {{"url", "https://", std::nullopt}, "url https://"},
      {{"said", "Ana at the market", std::nullopt}, "said Ana at the market"},
      {{"thread", std::string(40, 't'), std::nullopt}, "thread " + std::string(24, 't') + "\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(move_source_label(c.source), c.want) << c.source.reference;
}

TEST(RadarProblems, OneLinePerProblemByFileName) {
  EXPECT_EQ(radar_problems({}, UiLocale{}), std::nullopt);
  // One path with a line number, one bare file name without, and one path with backslashes.
  const Problems problems{{"Notes/brimlo/maps/acme/parties/ana.md", 12, "`when` is not a date"},
                          {"map.md", std::nullopt, "no `name`"},
                          {"Notes\\brimlo\\who\\bo.md", std::nullopt, "no `type`"}};
  EXPECT_EQ(radar_problems(problems, UiLocale{}),
            (ProblemsBlock{"Details for support",
                           "What I could not read",
                           {"ana.md:12 \u2014 `when` is not a date", "map.md \u2014 no `name`",
                            "bo.md \u2014 no `type`"}}));
}

TEST(RadarPanelsJson, TheKeysThePageReads) {
  const SchemeWords words = panel_tests::brimlo_words_for_tests();
  auto screen = growth_screen();
  add_move(screen, "ana", "Ana", 1, 2);
  const nlohmann::json panels = radar_panels_json(build_radar_panels(screen, {}, words, UiLocale{}));
  std::vector<std::string> keys;
  // nlohmann::json keeps object keys sorted, so this list is alphabetical whatever order the keys
  // were written in.
  for (const auto& [key, value] : panels.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"controls", "inspector", "problems", "sector_buttons", "side"}));
  EXPECT_EQ(panels["controls"]["who_pays"], nlohmann::json::parse(R"({"label":"Who pays","on":false})"));
  // Values that are not set stay in the JSON as null, under a key that is still there.
  EXPECT_EQ(panels["inspector"]["ask"], nullptr);
  EXPECT_EQ(panels["side"]["moves"][0]["because"], nullptr);
  // Ana's move from 1 to 2 is the only one, so its bar is also the largest and has the fraction 1.
  EXPECT_EQ(
      panels["side"]["flow"]["bars"][0],
      nlohmann::json::parse(R"({"label":"Touched → Engaged","count":1,"fraction":1.0,"outward":false})"));
  EXPECT_TRUE(panels["problems"].is_null());
}

}  // namespace
}  // namespace tavrin::decisions
