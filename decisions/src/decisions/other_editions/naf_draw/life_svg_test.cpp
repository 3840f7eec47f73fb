// The life view drawn from small fixture graphs and compared byte for byte with the pictures
// under decisions/testdata/lifelines/ (see testing/stored_picture.h for writing them anew).
#include "decisions/other_editions/naf_draw/life_svg.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "decisions/i18n/drawing_words.h"
#include "decisions/other_editions/life_records/scheme_words.h"
#include "decisions/other_editions/naf_draw/graph_test_nodes.h"
#include "decisions/other_editions/naf_graph/map_graph.h"
#include "decisions/other_editions/naf_records/map_screen.h"
#include "decisions/testing/stored_picture.h"

namespace tavrin::decisions {
namespace life_svg_test {

using graph_tests::asset;
using graph_tests::place;
using graph_tests::touched;

using testing::count_of;
using testing::has;

PartyNode party(std::string slug, std::string name, std::string first_touch, std::vector<PartyEvent> events) {
  PartyNode p;
  p.id = "p:" + slug;
  p.slug = std::move(slug);
  p.name = std::move(name);
  p.ring_name = "Friends";
  p.first_touch = std::move(first_touch);
  p.events = std::move(events);
  return p;
}

MapGraph bare(std::string from) {
  MapGraph g;
  g.map = "life";
  g.from = std::move(from);
  g.to = "2026-01-15";
  g.nodes.push_back({ProductNode{"product", "Life"}});
  return g;
}

// Work: a mill with nine pieces (one of them the barn, a place of its own), a site with nine
// pages, and assets of every kind of date: undated, started long ago, one day long (done and
// planned), planned, not ours, ended, with an end that does not read, and the slug "a&b".
// Friends: a piece of the mill. Three people touch them.
MapGraph village() {
  MapGraph g = bare("2025-05-01");
  g.nodes.push_back({place("mill", "work", "2025-06-01")});
  for (int i = 1; i <= 8; ++i)
    g.nodes.push_back(
        {asset(fmt::format("grain-{}", i), "work", fmt::format("2025-0{}-1{}", 5 + i % 4, i), "a:mill")});
  auto barn = place("barn", "work", "2025-07-04");
  barn.part_of = "a:mill";
  g.nodes.push_back({barn});
  auto blog = place("blog", "work", "2025-05-20");
  blog.asset_type = "site";
  blog.name = "A blog whose name is longer than thirty characters";
  g.nodes.push_back({blog});
  for (int i = 1; i <= 9; ++i)
    g.nodes.push_back(
        {asset(fmt::format("post-{}", i), "work", fmt::format("2025-1{}-0{}", i % 3, i), "a:blog")});
  g.nodes.push_back({asset("undated", "work", std::nullopt)});
  auto old = asset("old-house", "work", "2023-03-14T09:00");
  g.nodes.push_back({old});
  auto old_place = place("old-farm", "work", "2024-02-01");
  g.nodes.push_back({old_place});
  auto fair = asset("fair", "work", "2024-09-07");
  fair.one_day = true;
  fair.end = "2024-09-07";
  g.nodes.push_back({fair});
  auto party_day = asset("party-day", "work", std::nullopt);
  party_day.planned = "2026-03-21";
  party_day.one_day = true;
  g.nodes.push_back({party_day});
  auto trip = asset("trip", "work", std::nullopt);
  trip.planned = "2026-04-01";
  g.nodes.push_back({trip});
  auto rented = asset("rented", "work", "2025-08-01");
  rented.owned = false;
  g.nodes.push_back({rented});
  auto sold = asset("sold", "work", "2025-06-10");
  sold.end = "2025-10-31";
  g.nodes.push_back({sold});
  auto vague = asset("vague", "work", "2025-09-01");
  vague.end = "autumn";
  g.nodes.push_back({vague});
  g.nodes.push_back({asset("a&b", "work", "2025-11-11")});
  g.nodes.push_back({asset("shed", "friends", "2025-07-07", "a:mill")});
  g.nodes.push_back({party("ana", "Ana Lind", "2025-12-20",
                           {{"2025-12-20", "met", "", std::nullopt, {}},
                            {"2025-12-24", "visited", "a very long description of the visit", "mill", {}},
                            {"someday", "wrote", "", std::nullopt, {}},
                            {"2026-01-02T10:00", "called", "about the barn", "barn", {}}})});
  g.nodes.push_back({party("bo", "Bo <Berg>", "2025-06-02", {{"2025-06-02", "met", "", "a&b", {}}})});
  g.nodes.push_back({party("cy", "Cy", "2025-09-09", {})});
  g.edges = {touched("p:cy", "a:sold", "2025-09-09", "bought"),
             touched("p:ana", "a:mill", "2025-12-24", "again")};
  g.places_collapsed = {{"a:mill", Count::exact(240), "photos", {}},
                        {"a:blog", Count::at_least(30), "", {}},
                        {"a:barn", Count::exact(0), "photos", {}}};
  g.signups_per_week = {{"2025-06-02", Count::exact(3)},
                        {"2025-06-09", Count::at_least(12)},
                        {"2025-06-16", Count::unknown()},
                        {"week 25", Count::exact(99)}};
  return g;
}

DrawingWords texts() {
  return english_drawing_words(*map_scheme_words(Edition::tavrin));
}

LifeSettings settings() {
  LifeSettings s;
  s.sectors = {"family", "work", "friends"};
  s.today = "2026-01-15";
  return s;
}

std::string drawn(const std::string& name, const MapGraph& graph, const LifeSettings& s) {
  const std::string svg = draw_life_svg(graph, s, texts());
  testing::expect_stored_picture("lifelines", name, svg);
  return svg;
}

TEST(LifeSvg, AGraphWithoutAStartDateIsOnlyTheRootElement) {
  MapGraph g = village();
  g.from = "May";
  const std::string svg = drawn("no_start", g, settings());
  EXPECT_TRUE(svg.starts_with(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 )"));
  EXPECT_TRUE(svg.ends_with(R"(" class="naf-timeline" role="img"></svg>)"));
  EXPECT_FALSE(has(svg, "<defs>") || has(svg, "First seen") || has(svg, "<g "));
}

TEST(LifeSvg, WithoutRowsTheAxisAndTodayFillTheHeader) {
  const std::string svg = drawn("no_rows", bare("2025-05-01"), settings());
  EXPECT_TRUE(has(svg, R"(viewBox="0 0 1000 118")"));
  // Monthly ticks from May 2025 to May 2026, each down to y 106; the last one stands past 960
  // and has no label.
  EXPECT_EQ(count_of(svg, R"(" y1="34" x2=")"), 13u);
  EXPECT_TRUE(has(svg, R"(<line x1="310.53" y1="34" x2="310.53" y2="106")"));
  EXPECT_TRUE(has(
      svg, R"(<text x="314.53" y="28" text-anchor="start" dominant-baseline="central" )"
           R"x(style="font-family:var(--map-mono);font-size:9px;fill:var(--map-ink-muted)">JUN</text>)x"));
  EXPECT_TRUE(has(svg, R"(<line x1="962.66" y1="34" x2="962.66" y2="106")"));
  EXPECT_FALSE(has(svg, ">MAY</text><line x1=\"962.66\"") || has(svg, "x=\"966.66\""));
  EXPECT_TRUE(has(svg, R"(<rect x="755.7" y="34" width="234.3" height="72" )"));
  EXPECT_TRUE(has(svg, R"(<line x1="755.7" y1="12" x2="755.7" y2="106")"));
  EXPECT_TRUE(has(svg, ">\u2190 PAST</text>") && has(svg, ">TODAY \u00b7 FUTURE \u2192</text>"));
  EXPECT_TRUE(has(svg, ">First seen</text>") && has(svg, ">per week</text>"));
}

TEST(LifeSvg, SignUpsAreBarsOverTheirPeakOrEmptyBoxesWhenUnknown) {
  MapGraph g = bare("2025-05-01");
  g.signups_per_week = {{"2025-06-02", Count::unknown()}, {"2025-06-09", Count::unknown()}};
  const std::string unknown = drawn("signups_unknown", g, settings());
  EXPECT_EQ(count_of(unknown, R"(y="90" width=")"), 2u);
  EXPECT_FALSE(has(unknown, "fill-opacity:0.75") || has(unknown, "font-size:8px"));

  // A peak of zeros counts as one: the bars are flat and labelled 0.
  g.signups_per_week = {{"2025-06-02", Count::exact(0)}, {"2025-06-09T00:00", Count::exact(0)}};
  const std::string zeros = draw_life_svg(g, settings(), texts());
  EXPECT_EQ(count_of(zeros, R"(y="96" width=")"), 2u);
  EXPECT_EQ(count_of(zeros, R"(height="0" style="fill:var(--map-act);fill-opacity:0.75")"), 2u);
  EXPECT_EQ(count_of(zeros, R"(y="90" text-anchor="middle")"), 2u);
}

TEST(LifeSvg, AssetsPlacesAndCountedPiecesWithoutFocus) {
  const std::string svg = drawn("village", village(), settings());
  // Sign-ups: 3 and "≥12" over a peak of 12; the unknown week an empty box; "week 25" left out.
  EXPECT_TRUE(has(svg, R"(height="12" style="fill:var(--map-act);fill-opacity:0.75"/>)"));
  EXPECT_TRUE(has(svg, R"(height="48" style="fill:var(--map-act);fill-opacity:0.75"/>)"));
  EXPECT_TRUE(has(svg, ">\u226512</text>") && has(svg, ">3</text>") && !has(svg, ">99</text>"));
  // No focus and no show_people: no people, every row at full opacity.
  EXPECT_FALSE(has(svg, ">People</text>") || has(svg, "data-party=\"ana\" opacity") || has(svg, "0.22"));
  // Four of the mill's nine pieces and five folded; five of the site's nine pages folded.
  EXPECT_TRUE(has(svg, R"(<g data-expand="mill" opacity="1">)"));
  EXPECT_TRUE(has(svg, ">5 quiet pieces \u203a</text>") && has(svg, ">5 quiet pages \u203a</text>"));
  EXPECT_TRUE(has(svg, ">240 photos, counted, not one by one \u203a</text>"));
  EXPECT_TRUE(has(svg, ">30 more, counted, not one by one \u203a</text>"));
  EXPECT_EQ(count_of(svg, "counted, not one by one"), 2u);  // the barn's 0 photos give none
  EXPECT_TRUE(has(svg, ">A blog whose name is longer t\u2026</text>"));
  // The shed is the friends' own asset; the slug a&b is escaped.
  EXPECT_TRUE(has(svg, ">Friends</text>") && has(svg, R"(<g data-asset="shed")"));
  EXPECT_TRUE(has(svg, R"(<g data-asset="a&amp;b" opacity="1">)"));
  // Undated: a dashed stretch to today; started before the window: a lead-in and a line from 274.
  EXPECT_TRUE(has(svg, R"(stroke-opacity:0.6;stroke-width:2;stroke-dasharray:3 4")"));
  EXPECT_TRUE(has(svg, ">start unknown</text>"));
  EXPECT_TRUE(has(svg, ">since Mar 2023</text>") && has(svg, ">since Feb 2024</text>"));
  EXPECT_TRUE(has(svg, "stroke:url(#naf-life-fade);stroke-width:3\"") &&
              has(svg, "stroke:url(#naf-life-fade);stroke-width:4.5\""));
  // The one-day fair before the window: no lead-in, a diamond at 250; the planned party a
  // dashed diamond; the planned trip a two-week dashed stretch.
  EXPECT_TRUE(has(svg, R"(<path d="M250 )") && has(svg, R"(L245 )"));
  EXPECT_TRUE(has(svg, ";stroke-width:1.4;stroke-dasharray:2 2\"/>"));
  EXPECT_TRUE(has(svg, ";stroke-width:2.5;stroke-dasharray:4 3\"/>"));
  // Not ours in ruleStrong; an end that does not read: a 2-unit line and a tick at its start.
  EXPECT_TRUE(has(svg, "stroke:var(--map-rule-strong);stroke-width:2.5;stroke-linecap:round"));
  EXPECT_EQ(count_of(svg, "stroke:var(--map-ink-body);stroke-width:1.5\""),
            2u);  // sold and vague; the fair has none
}

TEST(LifeSvg, ExpandingAPlaceListsAllItsPieces) {
  LifeSettings s = settings();
  s.expanded = {"a:mill", "blog"};
  const std::string svg = drawn("village_expanded", village(), s);
  EXPECT_FALSE(has(svg, "quiet pieces"));
  EXPECT_TRUE(has(svg, ">5 quiet pages \u203a</text>"));  // "blog" is not the place's id
  for (int i = 1; i <= 8; ++i) EXPECT_TRUE(has(svg, fmt::format(R"(<g data-asset="grain-{}")", i))) << i;
}

TEST(LifeSvg, ShowPeopleListsEveryPartyByFirstTouch) {
  LifeSettings s = settings();
  s.show_people = true;
  const std::string svg = drawn("village_people", village(), s);
  const auto ana = svg.find(R"(<g data-party="ana")"), bo = svg.find(R"(<g data-party="bo")"),
             cy = svg.find(R"(<g data-party="cy")"), people = svg.find(">People</text>");
  ASSERT_NE(people, std::string::npos);
  EXPECT_TRUE(people < bo && bo < cy && cy < ana);
  EXPECT_TRUE(has(svg, ">Bo &lt;Berg&gt;</text>"));
  // Nobody is focused: no event labels.
  EXPECT_FALSE(has(svg, "12-24 \u00b7"));
}

TEST(LifeSvg, AFocusedPartyDimsTheRestAndLabelsItsEvents) {
  const MapGraph g = village();
  LifeSettings s = settings();
  s.focus = focus_set(g, "p:ana");
  s.focus_party = "p:ana";
  const std::string svg = drawn("village_focus", g, s);
  EXPECT_TRUE(has(svg, R"(<g data-asset="mill" opacity="1">)") &&
              has(svg, R"(<g data-asset="barn" opacity="1">)"));
  EXPECT_TRUE(has(svg, R"(<g data-asset="sold" opacity="0.22">)"));
  EXPECT_TRUE(has(svg, R"(<g data-expand="mill" opacity="0.22">)"));
  EXPECT_TRUE(has(svg, R"(<g data-asset="mill" opacity="0.22"><rect)"));  // the counted row
  EXPECT_TRUE(has(svg, R"(<g data-party="ana" opacity="1">)"));
  EXPECT_FALSE(has(svg, R"(<g data-party="bo")"));  // only the focus set's people
  // Weeks from 29 November: the first drawn tick stands at 250.
  EXPECT_TRUE(has(svg, R"(<line x1="250" y1="34" x2="250" y2=")"));
  EXPECT_TRUE(has(svg, ">29 NOV</text>") && !has(svg, ">22 NOV</text>"));
  // Three levels of labels; the wordless event takes its event word; a date with a time is
  // labelled by its day.
  EXPECT_TRUE(has(svg, "12-20 \u00b7 met</text>"));
  EXPECT_TRUE(has(svg, "12-24 \u00b7 a very long description of \u2026</text>"));
  EXPECT_TRUE(has(svg, "01-02 \u00b7 about the barn</text>"));
  EXPECT_FALSE(has(svg, "wrote</text>"));  // its date does not read
}

TEST(LifeSvg, TickLabelsFollowTheLanguage) {
  DrawingWords words = texts();
  words.language = "de";
  const MapGraph g = village();
  LifeSettings s = settings();
  s.focus = focus_set(g, "p:ana");
  s.focus_party = "p:ana";
  const std::string weeks = draw_life_svg(g, s, words);
  EXPECT_TRUE(has(weeks, ">29. NOV.</text>")) << weeks.substr(0, 3000);
  const std::string months = draw_life_svg(g, settings(), words);
  EXPECT_TRUE(has(months, ">JUNI</text>") || has(months, ">JUN</text>"));
}

TEST(LifeSvg, SettingsComeFromTheSummary) {
  MapScreen screen;
  screen.summary.sectors = {"family", "team", "work"};
  Cell team;
  team.sector = "team";
  team.by_owner = {{"mo", 1}, {"al", 2}};
  Cell again = team;
  again.by_owner = {{"al", 0}};
  Cell work;
  work.sector = "work";
  work.by_owner = {{"zed", 1}};
  screen.summary.cells = {team, work, again};
  const LifeSettings s = life_drawing_settings(screen);
  EXPECT_EQ(s.sectors, screen.summary.sectors);
  EXPECT_EQ(s.team_owners, (std::vector<std::string>{"al", "mo"}));
  EXPECT_FALSE(s.focus || s.focus_party || s.today || s.show_people || !s.expanded.empty());
}

}  // namespace life_svg_test
}  // namespace tavrin::decisions
