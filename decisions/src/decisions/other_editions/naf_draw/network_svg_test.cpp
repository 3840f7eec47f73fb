// The relationship map drawn from small fixture graphs and compared byte for byte with the
// pictures under decisions/testdata/network/. Set QUOBEL_WRITE_PICTURES=1 to write them anew
// after a deliberate change, then read the difference before committing it.
#include "decisions/other_editions/naf_draw/network_svg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>

#include "decisions/i18n/drawing_words.h"
#include "decisions/other_editions/life_records/scheme_words.h"
#include "decisions/testing/stored_picture.h"

namespace tavrin::decisions {
namespace network_svg_test {

namespace fs = std::filesystem;

AssetNode asset(std::string slug, std::string kind, std::string sector, std::optional<std::string> start) {
  AssetNode a;
  a.id = "a:" + slug;
  a.slug = slug;
  a.name = slug;
  a.kind = std::move(kind);
  a.asset_type = "page";
  a.sector = std::move(sector);
  a.start = std::move(start);
  a.owned = true;
  return a;
}

PartyNode party(std::string slug, std::string name, std::string sector, std::string ring_name) {
  PartyNode p;
  p.id = "p:" + slug;
  p.slug = std::move(slug);
  p.name = std::move(name);
  p.sector = std::move(sector);
  p.ring_name = std::move(ring_name);
  return p;
}

GraphEdge edge(std::string kind, std::string from, std::string to,
               std::optional<Count> followed = std::nullopt, std::optional<std::string> date = std::nullopt) {
  GraphEdge e{std::move(kind), std::move(from), std::move(to)};
  e.followed = followed;
  e.date = std::move(date);
  return e;
}

DrawingWords texts() {
  DrawingWords w = english_drawing_words(SchemeWords{});
  w.sector_descriptions = {{"work", "straße people"}, {"home", "near"}};
  return w;
}

MapGraph bare_graph() {
  MapGraph g;
  g.to = "2025-06-30";
  g.nodes.push_back({ProductNode{"product", "Life"}});
  return g;
}

// A site with a piece and three counted pages more, a planned page, a street market that is
// not ours, Ana who touched the site twice and brought Bo, and two counted clusters.
MapGraph rich_graph() {
  MapGraph g;
  g.to = "2025-06-30";
  auto site = asset("site", "place", "work", "2025-01-01");
  site.name = "Our site";
  site.asset_type = "site";
  auto post = asset("blog-post", "page", "work", "2025-02-01");
  post.part_of = "a:site";
  auto planned = asset("planned", "page", "work", std::nullopt);
  planned.planned = "2025-09-01";
  auto market = asset("market", "place", "home", "2025-01-05");
  market.name = "Street market";
  market.owned = false;
  auto shop = asset("shop", "page", "home", "2025-02-10");
  PartyNode ana = party("ana", "Ana Corner Bakery", "work", "Friends");
  ana.events = {{"2025-03-02", "visited", "", "site", {}}};
  const PartyNode bo = party("bo", "Bo", "home", "Met");
  g.nodes = {
      {ProductNode{"product", "Quobel & Co"}},
      {site},
      {post},
      {planned},
      {market},
      {shop},
      {ana},
      {bo},
      {ClusterNode{
          "c:work-friends-readers", "readers", "work", 2, "Friends", Count::at_least(12), "2025-05-01", {}}},
      {ClusterNode{
          "c:home-met-neighbours", "neighbours", "home", 3, "Met", Count::unknown(), "2025-05-01", {}}}};
  g.edges = {edge("part_of", "a:blog-post", "a:site"),
             edge("links_to", "a:site", "product", Count::exact(9)),
             edge("links_to", "a:blog-post", "product", Count::at_least(99)),
             edge("links_to", "a:shop", "a:site", Count::unknown()),
             edge("links_to", "a:market", "product"),
             edge("touched", "p:ana", "a:site", std::nullopt, "2025-03-01"),
             edge("brought", "p:ana", "p:bo", std::nullopt, "2025-03-04"),
             edge("touched", "c:work-friends-readers", "a:site", std::nullopt, "2025-05-01"),
             edge("touched", "c:home-met-neighbours", "product", std::nullopt, "2025-05-01")};
  g.places_collapsed.push_back({"a:site", Count::exact(3), "pages", {}});
  return g;
}

NetworkSettings settings(std::vector<std::string> sectors) {
  NetworkSettings s;
  s.sectors = std::move(sectors);
  s.today = "2025-06-30";
  return s;
}

using testing::count_of;
using testing::has;

std::string drawn(const std::string& name, const MapGraph& graph, const NetworkSettings& s) {
  const std::string svg = draw_graph_svg(graph, s, texts());
  testing::expect_stored_picture("network", name, svg);
  return svg;
}

TEST(NetworkSvg, OneSectorSpansTheRingWithALargeArc) {
  auto s = settings({"work"});
  s.uncounted_sectors = {"work"};
  const auto svg = drawn("one_sector", bare_graph(), s);
  EXPECT_TRUE(svg.starts_with(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-630 -450 1260 900")"));
  EXPECT_TRUE(has(svg, R"(<line x1="9.54" y1="-49.08" x2="72.51" y2="-373.02")"));
  EXPECT_TRUE(has(svg, R"(<line x1="-9.54" y1="-49.08" x2="-72.51" y2="-373.02")"));
  EXPECT_TRUE(has(svg, "A380 380 0 1 1 "));
  EXPECT_TRUE(has(svg, "A60 60 0 1 0 "));
  EXPECT_TRUE(has(svg, ">STRASSE PEOPLE</text>"));
  // The product name is written even without a product of its own.
  EXPECT_TRUE(svg.ends_with("</text></svg>"));
}

TEST(NetworkSvg, TwoSectorsUseSmallArcsAndNoSectorsDrawNone) {
  auto s = settings({"work", "home"});
  s.uncounted_sectors = {"work", "home"};
  const auto svg = drawn("two_sectors", bare_graph(), s);
  EXPECT_EQ(count_of(svg, "A380 380 0 0 1 "), 2u);
  EXPECT_EQ(count_of(svg, "<line "), 3u);
  const auto none = draw_graph_svg(bare_graph(), settings({}), texts());
  EXPECT_FALSE(has(none, "<line ") || has(none, "data-sector") || has(none, "A380"));
}

TEST(NetworkSvg, ASectorNameIsPushedInsideTheRightEdge) {
  auto w = texts();
  auto s = settings({"work", "home"});
  const std::string long_name(30, 'W');
  w.sector_labels["work"] = long_name;
  auto svg = draw_graph_svg(bare_graph(), s, w);
  // The label's anchor is at x 429.99 (start); 30 characters × 8.5 run to 684.99, 60.99 too far.
  EXPECT_TRUE(has(svg, R"(<text x="369" )")) << svg;
  testing::expect_stored_picture("network", "pushed_label", svg);
}

TEST(NetworkSvg, WithoutFocusEveryGroupIsWhole) {
  auto s = settings({"work", "home"});
  s.show_people = true;
  const auto svg = drawn("rich_no_focus", rich_graph(), s);
  EXPECT_FALSE(has(svg, R"(opacity="0.22")"));
  EXPECT_FALSE(has(svg, R"(opacity="0.11")"));
  // The site's link to the product ends on the disc's rim, 40 from the centre in the site's
  // direction (53.25 degrees), arrowhead included.
  EXPECT_TRUE(has(svg, R"(Q62.5 -46.67 32.05 -23.93")"));
  EXPECT_TRUE(has(svg, R"(<path d="M32.05 -23.93L)"));
  EXPECT_TRUE(has(svg, "Quobel &amp; Co</text>"));
  // followed exactly 9: 2.5 wide, labelled 9; at least 99: 4 wide, labelled ≥99; unknown: 1.2
  // solid; absent: 1.2 dashed.
  EXPECT_TRUE(has(svg, "stroke-width:2.5\"/>"));
  EXPECT_TRUE(has(svg, ">9</text>"));
  EXPECT_TRUE(has(svg, "stroke-width:4\"/>"));
  EXPECT_TRUE(has(svg, ">≥99</text>"));
  EXPECT_EQ(count_of(svg, "stroke-width:1.2\"/>"), 1u);
  // The market's link and the uncounted neighbours' touch.
  EXPECT_EQ(count_of(svg, "stroke-width:1.2;stroke-dasharray:4 3\"/>"), 2u);
  EXPECT_FALSE(has(svg, "stroke:var(--map-act);stroke-width:1.3"));
  // Ana touched the site twice: one curve, dated by the first.
  EXPECT_EQ(count_of(svg, "stroke-width:1.3\"/>"), 1u);
  EXPECT_TRUE(has(svg, ">1 Mar</text>"));
  // The planned page is hollow and dashed, the market that is not ours filled as a document.
  EXPECT_TRUE(has(svg, "style=\"fill:none;stroke:var(--map-act);stroke-width:1.5;stroke-dasharray:3 2\""));
  EXPECT_TRUE(has(svg,
                  "r=\"11\" style=\"fill:var(--map-document);stroke:var(--map-ink-body);stroke-width:1.5;"
                  "stroke-dasharray:3 2\""));
  EXPECT_TRUE(has(svg, R"(<g data-more="site" opacity="1">)"));
  EXPECT_TRUE(has(svg, ">+3 more</text>"));
  EXPECT_TRUE(has(svg, ">pages</text>"));
  EXPECT_TRUE(has(svg, ">Ana</text>"));
}

TEST(NetworkSvg, AnEmptyFocusFadesEverythingButProductTouches) {
  auto s = settings({"work", "home"});
  s.focus = IdSet{};
  const auto svg = drawn("rich_empty_focus", rich_graph(), s);
  EXPECT_FALSE(has(svg, R"(" opacity="1">)"));
  EXPECT_TRUE(has(svg, R"(opacity="0.11")"));
  EXPECT_EQ(count_of(svg, R"(opacity="0.8")"), 1u);  // the neighbours' touch of the product
  EXPECT_FALSE(has(svg, "data-party"));
}

TEST(NetworkSvg, AFocusedPartyBringsItsRelationsForward) {
  const auto g = rich_graph();
  auto s = settings({"work", "home"});
  s.focus = focus_set(g, "p:ana");
  const auto svg = drawn("rich_focus_party", g, s);
  EXPECT_TRUE(has(svg, R"(<g data-party="ana" opacity="1">)"));
  EXPECT_TRUE(has(svg, "stroke:var(--map-act);stroke-width:1.3"));
  EXPECT_TRUE(has(svg, ">1 Mar</text>"));
}

TEST(NetworkSvg, WithoutPlacedPartiesOnlyTheirCurvesAreLeftOut) {
  const auto svg = drawn("rich_no_party", rich_graph(), settings({"work", "home"}));
  EXPECT_FALSE(has(svg, "data-party"));
  EXPECT_FALSE(has(svg, "stroke-width:1.3"));
  EXPECT_FALSE(has(svg, "stroke-width:1.6"));
  EXPECT_TRUE(has(svg, "stroke-dasharray:1.5 3"));
  EXPECT_TRUE(has(svg, "stroke-width:2.5\"/>"));
  EXPECT_TRUE(has(svg, R"(<g data-cluster="c:work-friends-readers" opacity="1">)"));
}

TEST(NetworkSvg, LabelLinesAreCutToTheirRoomByCharacters) {
  // "p:a" stands at 95.2 degrees, x 370.5; its label starts at 381.5 and has 242.5 units of room:
  // 42 first-line characters of 5.7, 49 second-line characters of 4.9.
  MapGraph g = bare_graph();
  g.nodes.push_back({party("a", std::string(25, 'B') + "ü" + std::string(24, 'B') + " Smith", "s0",
                           std::string(47, 'r') + " x" + std::string(20, 'y'))});
  auto s = settings({"s0", "s1"});
  s.show_people = true;
  const auto svg = draw_graph_svg(g, s, texts());
  EXPECT_TRUE(has(svg, ">" + std::string(25, 'B') + "ü" + std::string(15, 'B') + "…</text>")) << svg;
  // The longest prefix that fits ends in a space, which is trimmed before the "…".
  EXPECT_TRUE(has(svg, ">" + std::string(47, 'r') + "…</text>")) << svg;
}

}  // namespace network_svg_test
}  // namespace tavrin::decisions
