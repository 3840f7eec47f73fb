// The radar drawn from small fixture maps and compared byte for byte with the pictures under
// decisions/testdata/radar/ (see testing/stored_picture.h for writing them anew).
#include "decisions/other_editions/naf_draw/radar/radar_svg.h"

#include <gtest/gtest.h>

#include "decisions/other_editions/life_records/scheme_words.h"
#include "decisions/other_editions/naf_draw/radar/radar_test_parties.h"
#include "decisions/other_editions/naf_records/map_screen.h"
#include "decisions/testing/stored_picture.h"

namespace tavrin::decisions {
namespace {

const char* const kSix[] = {"organic", "audience", "team", "referrals", "partner_sales", "paid"};

Cell make_cell(std::string sector, std::uint64_t ring, Count count, std::uint64_t parties = 0) {
  Cell c;
  c.sector = std::move(sector);
  c.ring = ring;
  c.count = count;
  c.parties = parties;
  return c;
}

PlacedParty party(std::string slug, std::string name, std::string sector, std::uint64_t ring,
                  std::optional<std::string> owner = {}) {
  PlacedParty p = radar_test::placed(std::move(slug), std::move(sector), ring, std::move(owner));
  p.name = std::move(name);
  p.kind = "customer";
  return p;
}

// Six growth sectors. "paid" has no cells at all; "team" is counted for alpha and beta; organic
// ring 1 is a lower bound of 3 with one paying, audience ring 1 has two paying; a party moved
// from ring 2 to 3 in organic; p58 and p100 share a jitter and are both stuck in referrals.
MapScreen growth_map() {
  MapScreen m;
  Summary& s = m.summary;
  s.name = "Acme & Co";
  s.profile = "growth";
  s.sectors.assign(std::begin(kSix), std::end(kSix) - 1);
  s.sectors.emplace_back("paid");
  for (std::uint64_t i = 1; i <= 4; ++i) s.rings.push_back({i, "Ring name " + std::to_string(i), {}});
  for (const char* sector : kSix) {
    if (std::string_view(sector) == "paid") continue;
    for (std::uint64_t ring = 0; ring <= 8; ++ring)
      s.cells.push_back(make_cell(sector, ring, Count::exact(0)));
  }
  auto at = [&](std::string_view sector, std::uint64_t ring) -> Cell& {
    for (Cell& c : s.cells)
      if (c.sector == sector && c.ring == ring) return c;
    throw std::logic_error("no cell");
  };
  at("organic", 1) = make_cell("organic", 1, Count::at_least(3), 3);
  at("organic", 1).paying = 1;
  at("organic", 1).anonymous = 1;
  at("organic", 0) = make_cell("organic", 0, Count::exact(4), 4);
  at("audience", 1) = make_cell("audience", 1, Count::exact(5), 5);
  at("audience", 1).paying = 2;
  at("audience", 6) = make_cell("audience", 6, Count::unknown());
  at("organic", 3) = make_cell("organic", 3, Count::exact(1), 1);
  at("referrals", 2) = make_cell("referrals", 2, Count::exact(2), 2);
  Cell& team = at("team", 2);
  team.count = Count::exact(3);
  team.parties = 3;
  team.by_owner = {{"beta", 1}, {"alpha", 2}};
  at("team", 0).by_owner = {{"alpha", 0}};
  s.parties = {party(R"(m&v<")", R"(<Jo> & "Q")", "organic", 3), party("p58", "Pat Fifty", "referrals", 2),
               party("p100", "Pat Hundred", "referrals", 2), party("al", "Al Pha", "team", 2, "alpha")};
  s.market = Market{1234567, "people", {}};
  m.board.past.moves = {{R"(m&v<")", R"(<Jo> & "Q")", "organic", 2, 3, {}},
                        {"al", "Al Pha", "team", 3, 2, {}}};
  m.board.stuck = {{"p58", "Pat Fifty", 2, {}, 30}, {"p100", "Pat Hundred", 2, {}, 30}};
  return m;
}

SchemeWords words() {
  SchemeWords w;
  w.view_labels = {{"map", "Radar & rings"}};
  w.sector_labels = {{"paid", "Ads & reach"}};
  w.sector_descriptions = {{"organic", "Found <by> search"}};
  w.inner_band_label = "INNER";
  w.outer_ring_label = "MARKET";
  w.market_unknown = "MARKET SIZE UNKNOWN";
  return w;
}

using testing::count_of;
using testing::has;

std::string drawn(const std::string& name, const MapScreen& map, const RadarSettings& settings) {
  const std::string svg = draw_radar_svg(map, settings, words(), UiLocale{});
  testing::expect_stored_picture("radar", name, svg);
  return svg;
}

TEST(RadarSvg, GrowthMapWithInnerRingsClosed) {
  RadarSettings s;
  s.who_pays = true;
  const std::string svg = drawn("growth_closed", growth_map(), s);
  EXPECT_TRUE(has(svg, R"(aria-label="Radar &amp; rings: rings of closeness by sector")"));
  EXPECT_TRUE(has(svg, R"(<g data-hit="market">)"));
  EXPECT_FALSE(has(svg, R"(data-band="0")"));
  EXPECT_FALSE(has(svg, R"(data-band="5")"));
  // Five plain spans and two team halves, one folded inner band each.
  EXPECT_EQ(count_of(svg, R"(data-band="inner")"), 7u);
  EXPECT_EQ(count_of(svg, R"(data-owner="alpha")"), 5u);
  EXPECT_EQ(count_of(svg, R"(data-owner="beta")"), 5u);
  EXPECT_EQ(count_of(svg, R"(stroke-dasharray="3 3")"), 1u);
  EXPECT_TRUE(has(svg, ">Alpha</text>"));
  EXPECT_TRUE(has(svg, ">Beta</text>"));
  // The sector without cells: hatched and "?" in every drawn band, no named count.
  EXPECT_TRUE(has(svg, R"(font-style="italic" pointer-events="none">?</text>)"));
  EXPECT_TRUE(has(svg, ">≥3</text>"));
  EXPECT_TRUE(has(svg, ">1 pays</text>"));
  EXPECT_TRUE(has(svg, ">2 pay</text>"));
  EXPECT_TRUE(has(svg, ">4 named</text>"));
  EXPECT_TRUE(has(svg, ">+1</text>"));
  EXPECT_TRUE(has(svg, R"(stroke-dasharray="2 3")"));
  // The outward move gives neither a dot nor an arrow.
  EXPECT_FALSE(has(svg, R"(data-party="al")"));
  EXPECT_EQ(count_of(svg, ">+"), 1u);
  EXPECT_TRUE(has(svg, ">2 stuck</text>"));
  EXPECT_TRUE(has(svg, R"(data-party="p58")"));
  EXPECT_TRUE(has(svg, R"(data-party="p100")"));
  // p58 and p100 share a jitter and a ring: the candidate search keeps their dots apart.
  const auto centre_of = [&](std::string_view slug) {
    const auto at = svg.rfind("<circle cx=", svg.find("data-party=\"" + std::string(slug) + "\""));
    return svg.substr(at, svg.find(" r=", at) - at);
  };
  EXPECT_NE(centre_of("p58"), centre_of("p100"));
  EXPECT_TRUE(has(svg, R"(data-party="m&amp;v&lt;&quot;")"));
  EXPECT_TRUE(has(svg, ">&lt;Jo&gt;</text>"));
  EXPECT_TRUE(has(svg, ">Acme &amp; Co</text>"));
  EXPECT_TRUE(has(svg, ">~</text>"));
  // The whole "THE MARKET · ~1,234,567 PEOPLE · ESTIMATE" fits the 77 characters of six sectors;
  // its six spaces are not drawn.
  EXPECT_EQ(count_of(svg, "<text transform"), 35u);
  EXPECT_TRUE(has(svg, ">Partner sales</text>"));
  EXPECT_TRUE(has(svg, ">Ads &amp; reach</text>"));
  EXPECT_TRUE(has(svg, ">FOUND &lt;BY&gt; SEARCH</text>"));
  EXPECT_TRUE(has(svg, ">COMPANIES SELL YOU, FOR A CUT</text>"));
}

TEST(RadarSvg, GrowthMapWithInnerRingsOpenAndNoMarket) {
  MapScreen map = growth_map();
  map.summary.market.reset();
  RadarSettings s;
  s.inner_open = true;
  s.hit = MapHit{MapHit::Market{}};
  const std::string svg = drawn("growth_open", map, s);
  for (int ring = 1; ring <= 8; ++ring)
    EXPECT_TRUE(has(svg, "data-band=\"" + std::to_string(ring) + "\"")) << ring;
  EXPECT_FALSE(has(svg, R"(data-band="inner")"));
  EXPECT_TRUE(has(svg, R"~(fill="none" stroke="var(--map-ink)" stroke-width="2"/></g>)~"));
  EXPECT_FALSE(has(svg, ">~</text>"));
  EXPECT_TRUE(has(
      svg,
      R"~(fill="var(--map-ink-muted)" text-anchor="middle" dominant-baseline="central" pointer-events="none">)~"));
}

TEST(RadarSvg, LifeMapHasNoMarketWhateverInnerOpenSays) {
  MapScreen map = growth_map();
  map.summary.profile = "life";
  map.summary.sectors = {"family", "friends", "work"};
  RadarSettings s;
  s.inner_open = true;
  s.hit = MapHit{MapHit::Cell{std::uint64_t{9}, "work", std::nullopt}};
  const std::string svg = drawn("life", map, s);
  EXPECT_FALSE(has(svg, R"(data-hit="market")"));
  EXPECT_FALSE(has(svg, ">~</text>"));
  EXPECT_TRUE(has(svg, R"(data-band="0")"));
  EXPECT_FALSE(has(svg, R"(data-band="5")"));
  // A hit on a ring the table lacks highlights nothing.
  EXPECT_FALSE(has(svg, R"(stroke-width="2" pointer-events="none"/>)"));
}

TEST(RadarSvg, NoSectorsStillDrawsTheFrame) {
  MapScreen map;
  map.summary.name = "Empty";
  map.summary.market_estimate = 500;
  const std::string svg = drawn("no_sectors", map, {});
  EXPECT_EQ(count_of(svg, "<line "), 1u);
  EXPECT_FALSE(has(svg, R"(data-hit="cell")"));
  EXPECT_TRUE(has(svg, R"(<g data-hit="centre">)"));
  EXPECT_TRUE(has(svg, ">RING 1</text>"));
}

TEST(RadarSvg, SelectedCellKindAndFocus) {
  RadarSettings s;
  s.hit = MapHit{MapHit::Cell{InnerBand{}, "team", "beta"}};
  s.focus = std::set<std::string>{"al"};
  s.kind = "customer";
  const std::string svg = drawn("focus_kind", growth_map(), s);
  EXPECT_EQ(count_of(svg, R"(stroke-width="2" opacity="0.3" pointer-events="none"/>)"), 1u);
  EXPECT_TRUE(has(svg, R"(data-party="al")"));
  EXPECT_TRUE(has(svg, R"(<g data-hit="market" opacity="0.3">)"));
}

// Far more names than room: most label spots overlap others, so each placement weighs many
// placed labels. The stored picture was drawn when every spot was compared with every placed
// label; comparing with the nearby ones only must choose the same spots.
TEST(RadarSvg, ACrowdedMapPlacesItsLabelsWhereTheFullComparisonDid) {
  MapScreen map = growth_map();
  for (int i = 0; i < 240; ++i) {
    const std::string slug = "c" + std::to_string(i), name = "Crowd" + std::to_string(i) + " member";
    const char* sector = kSix[i % 4 == 2 ? 4 : i % 4];  // team dots need owners: partner sales instead
    const std::uint64_t ring = 2 + static_cast<std::uint64_t>(i / 4) % 3;
    map.summary.parties.push_back(party(slug, name, sector, ring));
    map.board.past.moves.push_back({slug, name, sector, ring - 1, ring, {}});
  }
  RadarSettings s;
  s.who_pays = true;
  const std::string svg = drawn("crowded", map, s);
  EXPECT_EQ(count_of(svg, ">Crowd"), 240u);
}

TEST(RadarSvg, SectorCaptionsWrapAtThirtyThreeCharacters) {
  MapScreen map;
  map.summary.sectors = {"team", "x"};
  SchemeWords w = words();
  w.sector_descriptions = {{"x", "abcdefgh abcdefgh abcdefgh abcdefgh"}};
  const std::string svg = draw_radar_svg(map, {}, w, UiLocale{});
  EXPECT_TRUE(has(svg, ">EVERYONE’S OWN RELATIONSHIPS</text>"));
  EXPECT_TRUE(has(svg, ">ABCDEFGH ABCDEFGH ABCDEFGH</text>"));
  EXPECT_TRUE(has(svg, ">ABCDEFGH</text>"));
}

}  // namespace
}  // namespace tavrin::decisions
