// A small radar assembled from the drawing pieces over a hand-built map screen, read back by
// an XML parser: the picture must load whatever the parties are called, and every count and
// label must stand where the pieces put it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <set>

#include "decisions/other_editions/naf_draw/radar/label_placement.h"
#include "decisions/other_editions/naf_draw/radar/radar_counts.h"
#include "decisions/other_editions/naf_draw/radar/radar_dots.h"
#include "decisions/other_editions/naf_draw/radar/radar_geometry.h"
#include "decisions/other_editions/naf_draw/radar/sector_label.h"
#include "decisions/other_editions/naf_draw/radar/svg_elements.h"
#include "decisions/other_editions/naf_draw/svg_text.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::decisions {
namespace {

struct Point {
  double x;
  double y;
};

// Angles run clockwise from twelve o'clock and y grows downward as in SVG: polar(10, 0) is (0,
// -10), the top, and polar(10, 90) is (10, 0), the right.
Point polar(double r, double deg) {
  return {r * std::sin(deg * kDegToRad), -r * std::cos(deg * kDegToRad)};
}

// A text element as the drawing placed it.
struct Placed {
  std::string id;
  // Coordinates are kept as the svg_num strings, so the test can match them against the attribute
  // text exactly and needs no rounding tolerance.
  std::string x;
  std::string y;
  std::string text;
};

struct Fixture {
  std::vector<Cell> cells;
  std::vector<PlacedParty> parties;
  std::vector<Quiet> stuck;
  std::vector<Move> moves;
  Market market{1234567, "Families in the city", {}};

  // The screen's market points into this fixture, so the fixture must outlive it; a screen taken
  // from a temporary fixture would dangle after that statement.
  RadarScreen screen() const {
    RadarScreen s;
    s.cells = cells;
    s.parties = parties;
    s.stuck = stuck;
    s.moves = moves;
    s.market_estimate = market.count;
    s.market = &market;
    return s;
  }
};

Fixture fixture() {
  Fixture f;
  for (const char* sector : {"organic", "team", "cold_email"}) {
    for (std::uint64_t ring = 0; ring <= 8; ++ring) {
      Cell c;
      c.sector = sector;
      c.ring = ring;
      // Rings 0 to 5 start as exact zeros and rings 6 to 8 as unknown, so the folded inner band
      // mixes both kinds of count.
      c.watched = ring <= 5;
      c.count = c.watched ? Count::exact(0) : Count::unknown();
      f.cells.push_back(c);
    }
  }
  auto add = [&](std::string slug, std::string name, std::string sector, std::uint64_t ring,
                 std::optional<std::string> owner) {
    PlacedParty p;
    p.slug = std::move(slug);
    p.name = std::move(name);
    p.sector = std::move(sector);
    p.placement.ring = ring;
    p.owner = std::move(owner);
    // Keeps cells and parties in step: the tally goes up first, then the count is rebuilt from it.
    // In a watched ring one party gives exact(1); in ring 7, which is not watched, it gives
    // at_least(1). A party without an owner is tallied under "unknown".
    for (Cell& c : f.cells) {
      if (c.sector == p.sector && c.ring == ring) {
        ++c.parties;
        c.count = c.watched ? Count::exact(c.parties) : Count::at_least(c.parties);
        ++c.by_owner[p.owner.value_or("unknown")];
        c.slugs.push_back(p.slug);
      }
    }
    f.parties.push_back(std::move(p));
  };
  add("ab", R"(<A & "B">)", "team", 3, "ana");
  // The literal is split because a hex escape takes every hex digit after it: in one piece, the C
  // of "Co" would join the escape.
  add("ctl",
      "Ctl\x01"
      "Co",
      "organic", 2, std::nullopt);
  add("deep", "Deep", "cold_email", 7, std::nullopt);
  add("bo-pal", "Bo's pal", "team", 1, "bo");
  f.moves = {{"ab", R"(<A & "B">)", "team", 1, 3, {}}};
  f.stuck = {{"ctl",
              "Ctl\x01"
              "Co",
              2,
              {},
              30}};
  return f;
}

// The team members are the owners that the team sector's cells count, distinct and sorted.
std::vector<std::string> team_members(const RadarScreen& screen) {
  std::set<std::string> owners;
  for (const Cell& c : screen.cells)
    if (c.sector == "team")
      for (const auto& [owner, n] : c.by_owner) owners.insert(owner);
  return {owners.begin(), owners.end()};
}

// Draws the radar and notes where each text went.
std::string draw(const RadarScreen& screen, const std::vector<std::string>& sectors,
                 std::vector<Placed>& placed_texts) {
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-320 -320 640 640">)";
  // Sector names and dot names are placed against this one record, sector names first; counts and
  // the caption never consult it.
  PlacedLabels boxes;
  const auto text_at = [&](const std::string& id, const RadarLabel& t, double x, double y,
                           TextAnchor anchor) {
    radar_text(svg, t, x, y, anchor, "sans-serif", "#333", " id=\"" + id + "\"");
    placed_texts.push_back({id, svg_num(x), svg_num(y), t.text});
  };

  const auto wedges = radar_sector_spans(sectors, team_members(screen));
  std::vector<RadarBand> bands;
  // Six bands: rings 0 to 4 one by one, then a single folded band that ring 5 stands for and that
  // counts rings 5 to 8.
  for (unsigned ring = 0; ring <= 4; ++ring) bands.push_back(band_of_ring(false, ring, false));
  bands.push_back(band_of_ring(false, 5, false));

  for (std::size_t w = 0; w < wedges.size(); ++w) {
    const SectorSpan& wedge = wedges[w];
    const double mid = (wedge.start_deg + wedge.end_deg) / 2;
    // The owner keeps ids unique when team is split: "team-ana" and "team-bo" would otherwise both
    // be "team", and the lookup by id would find only the first.
    const std::string key = wedge.sector + (wedge.owner ? "-" + *wedge.owner : "");
    for (const RadarBand& band : bands) {
      svg += "<path d=\"" +
             ring_sector_path(band.inner_radius, band.outer_radius, wedge.start_deg, wedge.end_deg) +
             "\" fill=\"#eee\"/>";
      const BandCount count =
          band_count(screen, wedge.sector, band.inner, band.ring, wedge.owner, std::nullopt);
      const Point p = polar((band.inner_radius + band.outer_radius) / 2, mid);
      text_at("count-" + key + "-" + (band.inner ? "inner" : std::to_string(band.ring)), {count.text, 9, 0.6},
              p.x, p.y, TextAnchor::middle);
    }
    const Point from = polar(40, wedge.start_deg);
    const Point to = polar(292, wedge.start_deg);
    radar_line(svg, from.x, from.y, to.x, to.y, "#999", 0.5, "");
    // Relies on the owners' wedges being neighbours. The dividing line is already drawn by now, so
    // only the name is skipped, and it stands beside the first owner's wedge.
    if (wedge.owner && w > 0 && wedges[w - 1].sector == wedge.sector) continue;  // one label per sector
    const Point a = polar(300, mid);
    const Point b = polar(312, mid);
    const TextAnchor side = a.x >= 0 ? TextAnchor::start : TextAnchor::end;
    const RadarLabel label{radar_kind_label(wedge.sector, {}), 11, 0.6};
    const LabelSpot spot = place_label(boxes, label, {{a.x, a.y, side, 0}, {b.x, b.y, side, 1}});
    text_at("sector-" + wedge.sector, label, spot.x, spot.y, spot.anchor);
  }

  for (const RadarDot& dot : radar_dots(screen, {})) {
    const RadarBand band = band_of_ring(false, static_cast<unsigned>(dot.ring), false);
    const SectorSpan* wedge = nullptr;
    // An undivided wedge takes its sector's dots whatever their owner; a divided one takes only
    // its own owner's. A dot that matches neither is left out.
    for (const SectorSpan& w : wedges)
      if (w.sector == dot.sector && (!w.owner || w.owner == dot.owner)) wedge = &w;
    if (!wedge) continue;
    // One jitter sets both the radius and the angle, so a value of 0.5 lands midway across the
    // band and midway along the wedge, and equal jitters in one cell coincide.
    const Point p = polar(band.inner_radius + dot.jitter * (band.outer_radius - band.inner_radius),
                          wedge->start_deg + dot.jitter * (wedge->end_deg - wedge->start_deg));
    svg += "<circle cx=\"" + svg_num(p.x) + "\" cy=\"" + svg_num(p.y) + "\" r=\"3\"><title>" +
           xml_escape(dot.name) + "</title></circle>";
    const RadarLabel name{dot.name, 8, 0.6};
    const LabelSpot spot =
        place_label(boxes, name, {{p.x + 5, p.y, TextAnchor::start, 0}, {p.x - 5, p.y, TextAnchor::end, 1}});
    text_at("dot-" + dot.slug, name, spot.x, spot.y, spot.anchor);
  }

  // Forty characters are too few for the 55 of "THE MARKET · ~1,234,567 FAMILIES IN THE CITY ·
  // ESTIMATE", so the caption drops the unit and comes to 34.
  if (auto caption = radar_market_caption(screen, 40))
    text_at("caption", {*caption, 10, 0.6}, 0, 310, TextAnchor::middle);
  svg += "</svg>";
  return svg;
}

TEST(RadarSvg, AssembledPictureLoadsAndShowsEveryTextWhereItWasPut) {
  const Fixture f = fixture();
  std::vector<Placed> texts;
  const std::string svg = draw(f.screen(), {"organic", "team", "cold_email"}, texts);

  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(svg.data(), svg.size());
  ASSERT_TRUE(parsed) << parsed.description() << " at " << parsed.offset;
  // XML 1.0 has no way to write U+0001, not even as a character reference, so the raw text is
  // checked apart from the parse.
  EXPECT_THAT(svg, Not(HasSubstr("\x01")));

  for (const Placed& t : texts) {
    const pugi::xml_node node = doc.select_node(("//*[@id='" + t.id + "']").c_str()).node();
    ASSERT_TRUE(node) << t.id;
    EXPECT_STREQ(node.name(), "text");
    EXPECT_EQ(node.attribute("x").value(), t.x) << t.id;
    EXPECT_EQ(node.attribute("y").value(), t.y) << t.id;
    // Read back through the parser, the escaped text is the text drawn, less forbidden controls.
    std::string want;
    for (char c : t.text)
      if (c != '\x01') want += c;
    EXPECT_EQ(node.child_value(), want) << t.id;
  }

  const auto text_of = [&](const std::string& id) {
    return std::string(doc.select_node(("//*[@id='" + id + "']").c_str()).node().child_value());
  };
  // The team wedge is split between its owners; each owner's cell counts only theirs.
  EXPECT_EQ(text_of("count-team-ana-3"), "1");
  EXPECT_EQ(text_of("count-team-bo-3"), "0");
  EXPECT_EQ(text_of("count-team-bo-1"), "1");
  EXPECT_EQ(text_of("count-organic-2"), "1");
  EXPECT_EQ(text_of("count-organic-inner"), "≥0");  // ring 5 watched, 6 to 8 not: a lower bound
  // The party in ring 7 makes at_least(1); watched ring 5 adds an exact 0, and unknown rings 6 and
  // 8 keep the sum a lower bound.
  EXPECT_EQ(text_of("count-cold_email-inner"), "≥1");
  EXPECT_EQ(text_of("sector-cold_email"), "Cold Email");
  EXPECT_EQ(text_of("sector-team"), "Team");
  EXPECT_EQ(text_of("dot-ab"), R"(<A & "B">)");
  EXPECT_EQ(text_of("dot-ctl"), "CtlCo");
  EXPECT_EQ(text_of("caption"), "THE MARKET · ~1,234,567 · ESTIMATE");
  EXPECT_EQ(doc.select_nodes("//*[local-name()='circle']").size(), 2u);  // the mover and the stuck party
  // The parser would read a bare quote in text just as well, so only the raw picture shows it
  // escaped.
  EXPECT_THAT(svg, HasSubstr(R"(&lt;A &amp; &quot;B&quot;&gt;)"));
}

}  // namespace
}  // namespace tavrin::decisions
