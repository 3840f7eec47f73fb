/*
 * Draws the whole radar as one SVG string, appended in paint order, so each numbered step lies
 * over the ones before it. Bands, wedges and the screen records are set up first and shared by the
 * steps. Boxes of counts, movement labels and dots gather in one PlacedLabels, which is handed to
 * the placement calls for dots, stuck counts and names, so moving a step changes where later
 * labels land. The dot step also leaves a list of kept dots from which the names are drawn later.
 */
#include "decisions/other_editions/naf_draw/radar/radar_svg.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "decisions/i18n/catalog_table.h"
#include "decisions/i18n/plural_text.h"
#include "decisions/other_editions/life_records/scheme_words.h"
#include "decisions/other_editions/naf_draw/radar/label_placement.h"
#include "decisions/other_editions/naf_draw/radar/radar_counts.h"
#include "decisions/other_editions/naf_draw/radar/radar_dots.h"
#include "decisions/other_editions/naf_draw/radar/radar_geometry.h"
#include "decisions/other_editions/naf_draw/radar/sector_label.h"
#include "decisions/other_editions/naf_draw/radar/svg_elements.h"
#include "decisions/other_editions/naf_draw/svg_text.h"
#include "decisions/other_editions/naf_records/map_screen.h"
#include "text/case.h"
#include "text/trim.h"
#include "text/truncate.h"

namespace tavrin::decisions {

namespace {

constexpr std::string_view kHatch = "naf-radar-hatch";
// Lets pointer events pass through overlays to the data-hit shapes beneath them.
constexpr std::string_view kInert = R"( pointer-events="none")";

struct Point {
  double x;
  double y;
};

// Angle 0 is 12 o'clock and grows clockwise; the cosine is negated because y points down. For
// example, polar(40, 90) is (40, 0).
Point polar(double r, double deg) {
  return {r * std::sin(deg * kDegToRad), -r * std::cos(deg * kDegToRad)};
}

std::string opacity(double o) {
  return fmt::format(R"( opacity="{}")", svg_num(o));
}

double mid(const RadarBand& b) {
  return (b.inner_radius + b.outer_radius) / 2;
}

// An estimate from the character count, not a measurement: "+3" at size 10.5 and width 0.62 gives
// 2 * 10.5 * 0.62 = 13.02.
double label_width(const RadarLabel& t) {
  return static_cast<double>(text::char_count(t.text)) * t.font_size * t.char_width;
}

// The catalog's text for the key with "{count}" filled; the marked key when it is missing.
std::string counted(std::string_view key, std::uint64_t n, const UiLocale& locale) {
  const auto text = i18n_text("map", key, locale);
  if (!text) return fmt::format("\u27e6map.{}\u27e7", key);
  return fill_placeholders(*text, {{"count", std::to_string(n)}});
}

// Returns the first match, or an empty view when there is none, so a missing key and an empty
// value look alike to the caller.
std::string_view lookup(const WordPairs& table, std::string_view key) {
  for (const auto& [k, v] : table)
    if (k == key) return v;
  return {};
}

// `at` must lie inside the text, since U8_NEXT reads that byte without a check. `next` receives
// the start of the following character; a malformed sequence decodes to a negative value and
// counts as no space.
bool is_space_at(std::string_view text, std::size_t at, std::size_t& next) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  auto i = static_cast<int32_t>(at);
  UChar32 c;
  U8_NEXT(p, i, static_cast<int32_t>(text.size()), c);
  next = static_cast<std::size_t>(i);
  return c >= 0 && text::is_white_space(static_cast<char32_t>(c));
}

// The text's characters, each as its bytes with whether it is White_Space.
std::vector<std::pair<std::string_view, bool>> characters(std::string_view text) {
  std::vector<std::pair<std::string_view, bool>> out;
  // U8_NEXT consumes at least one byte even of malformed text, so `next` is past `at` and the loop
  // ends.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t next = at;
    const bool space = is_space_at(text, at, next);
    out.emplace_back(text.substr(at, next - at), space);
    at = next;
  }
  return out;
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (const auto& [c, space] : characters(text)) {
    if (space) {
      if (!word.empty()) out.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is emptied before the next word is
      // gathered. The check above keeps runs of blanks from adding empty words.
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

// Decides whether a move gets a trail. With the inner rings folded, a move from ring 5 to 7 starts
// and ends in the same band.
bool same_band(const RadarBand& a, const RadarBand& b) {
  return a.inner == b.inner && (a.inner || a == b);
}

// What the dot step saves for the name step. `left` tells whether the dot lies left of its wedge's
// middle, which picks the side tried first for the name.
struct KeptDot {
  Point at;
  bool left;
  double opacity;
  std::string name;
};

}  // namespace

std::string draw_radar_svg(const MapScreen& view, const RadarSettings& settings, const SchemeWords& words,
                           const UiLocale& locale) {
  const Summary& summary = view.summary;
  const bool life = summary.profile == "life";
  const std::span<const RadarBand> bands = radar_band_table(life, settings.inner_open);
  const auto band_of = [&](std::uint64_t ring) {
    // The cap comes before the narrowing cast, so that a huge ring number cannot wrap round to a
    // small valid one; 1000 is on no table and takes the fallback in band_of_ring.
    return band_of_ring(life, static_cast<unsigned>(std::min<std::uint64_t>(ring, 1000)),
                        settings.inner_open);
  };

  // A set, because an owner can appear in several cells; it also puts the team's wedges in
  // ascending order of owner.
  std::set<std::string> owner_set;
  for (const Cell& c : summary.cells)
    if (c.sector == "team")
      for (const auto& [owner, n] : c.by_owner) owner_set.insert(owner);
  const std::vector<std::string> owners(owner_set.begin(), owner_set.end());
  const std::vector<SectorSpan> spans = radar_sector_spans(summary.sectors, owners);
  const double n = static_cast<double>(summary.sectors.size());
  // Must agree with the wedge width in radar_sector_spans, since dividers, movement marks and
  // captions are placed from `step` and cells from the spans. The maximum avoids dividing by zero
  // without sectors.
  const double step = 338.0 / std::max(n, 1.0);

  const std::string_view rule_strong = role_css(Role::ruleStrong);
  const std::string_view paper = role_css(Role::paper);
  const std::string_view paper_deep = role_css(Role::paperDeep);
  const std::string_view radar_inner = role_css(Role::radarInner);
  const std::string_view ink = role_css(Role::ink);
  const std::string_view ink_muted = role_css(Role::inkMuted);
  const std::string_view act = role_css(Role::act);

  const bool focus = settings.focus.has_value();
  // Carries its own leading space, so it can be pasted after any attribute, and is empty without a
  // focus.
  const std::string dim = focus ? opacity(0.3) : std::string();
  const std::string dim_inert = dim + std::string(kInert);

  RadarScreen screen;
  screen.cells = summary.cells;
  screen.parties = summary.parties;
  screen.market_estimate = summary.market_estimate;
  // Points into the summary held by `view`, so `screen` must not be used beyond its life.
  screen.market = summary.market ? &*summary.market : nullptr;
  screen.stuck = view.board.stuck;
  screen.moves = view.board.past.moves;

  std::string title(lookup(words.view_labels, "map"));
  // "Radar" stands in only when the table has no "map" entry; an entry with an empty label keeps
  // its empty title.
  if (title.empty() &&
      !std::ranges::any_of(words.view_labels, [](const auto& p) { return p.first == "map"; }))
    title = "Radar";
  const auto a11y_text = i18n_text("map", "radar_a11y", locale);
  const std::string a11y = a11y_text ? fill_placeholders(*a11y_text, {{"view", title}})
                                     : std::string("\u27e6map.radar_a11y\u27e7");

  std::string out;
  auto put = [&out]<class... A>(fmt::format_string<A...> f, A&&... args) {
    fmt::format_to(std::back_inserter(out), f, std::forward<A>(args)...);
  };

  // 1-2: root and hatch.
  put(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="{} {} {} {}" class="naf-radar" role="img" aria-label="{}">)",
      svg_num(-490), svg_num(-334), svg_num(980), svg_num(668), xml_escape(a11y));
  put(R"(<defs><pattern id="{}" patternUnits="userSpaceOnUse" width="7" height="7"><path d="M-1 1L1 -1M0 7L7 0M6 8L8 6" stroke="{}" stroke-width="1.5"/></pattern></defs>)",
      kHatch, rule_strong);

  const RadarBand& outer = bands.front();
  const bool market_hit = settings.hit && std::holds_alternative<MapHit::Market>(settings.hit->target);
  // 3: the market band.
  if (!life) {
    // With sectors present, n * step is 338, so the market is one shape from 11 to 349 degrees,
    // not a cell per sector.
    const std::string path = ring_sector_path(outer.inner_radius, outer.outer_radius, 11, 11 + n * step);
    put(R"(<g data-hit="market"{}><path d="{}" fill="{}"/>)", dim, path, paper);
    // The hatch marks a market without a caption. The raw string has a ~ delimiter because its
    // text contains a parenthesis followed by a quote, which would end a plain one.
    if (!radar_market_caption(screen)) put(R"~(<path d="{}" fill="url(#{})"/>)~", path, kHatch);
    put(R"(<path d="{}" fill="none" stroke="{}" stroke-width="{}"/></g>)", path,
        market_hit ? ink : rule_strong, svg_num(market_hit ? 2 : 0.75));
  }

  const auto count_of = [&](const SectorSpan& span, const RadarBand& band) {
    return band_count(screen, span.sector, band.inner, band.ring, span.owner, settings.kind);
  };

  // 4: the cells.
  for (const SectorSpan& span : spans) {
    for (std::size_t t = 0; t < bands.size(); ++t) {
      const RadarBand& band = bands[t];
      // Outside the life profile ring 0 was painted as the market band; cells here would cover it.
      if (!life && !band.inner && band.ring == 0) continue;
      const BandCount c = count_of(span, band);
      const std::string path =
          ring_sector_path(band.inner_radius, band.outer_radius, span.start_deg, span.end_deg);
      // The folded band and rings from 5 on share one fill; the others alternate by table
      // position, so ring 1 is deep paper and ring 2 plain.
      const std::string_view fill = band.inner || band.ring >= 5 ? radar_inner
                                    : t % 2 == 1                 ? paper_deep
                                                                 : paper;
      put(R"(<g data-hit="cell" data-sector="{}"{} data-band="{}"{}><path d="{}" fill="{}"/>)",
          xml_escape(span.sector),
          span.owner ? fmt::format(R"( data-owner="{}")", xml_escape(*span.owner)) : "",
          band.inner ? std::string("inner") : std::to_string(band.ring), dim, path, fill);
      if (c.unknown) put(R"~(<path d="{}" fill="url(#{})"/>)~", path, kHatch);
      put(R"(<path d="{}" fill="none" stroke="{}" stroke-width="0.75"/></g>)", path, rule_strong);
    }
  }

  // 5: the highlighted cell.
  if (settings.hit) {
    // Drawn after all cells so that no neighbour's fill or border covers the outline. The owner
    // must match too: a hit without an owner finds only a wedge without one. A folded-band hit
    // finds nothing while the rings are open, and then no outline is drawn.
    if (const auto* cell = std::get_if<MapHit::Cell>(&settings.hit->target)) {
      const SectorSpan* span = nullptr;
      for (const SectorSpan& s : spans)
        if (s.sector == cell->sector && s.owner == cell->owner) {
          span = &s;
          break;
        }
      const RadarBand* band = nullptr;
      for (const RadarBand& b : bands) {
        const bool match = std::holds_alternative<InnerBand>(cell->band)
                               ? b.inner
                               : !b.inner && b.ring == std::get<std::uint64_t>(cell->band);
        if (match) {
          band = &b;
          break;
        }
      }
      if (span && band)
        put(R"(<path d="{}" fill="none" stroke="{}" stroke-width="2"{}{}/>)",
            ring_sector_path(band->inner_radius, band->outer_radius, span->start_deg, span->end_deg), ink,
            dim, kInert);
    }
  }

  // 6: owner dividers.
  bool first_owner = true;
  for (const SectorSpan& span : spans) {
    if (!span.owner) continue;
    // The first owner starts where the sector does, and step 7 draws a divider there. For ana and
    // bo there is one dashed line, at bo's start.
    if (!first_owner) {
      const Point a = polar(40, span.start_deg);
      const Point b = polar(outer.inner_radius, span.start_deg);
      radar_line(out, a.x, a.y, b.x, b.y, rule_strong, 1,
                 std::string(R"( stroke-dasharray="3 3")") + dim_inert);
    }
    first_owner = false;
  }

  // 7: sector dividers.
  const std::string divider_extra = std::string(R"( stroke-opacity="0.45")") + dim_inert;
  const auto sectors = summary.sectors.size();
  // One more divider than sectors, so both sides of the top gap get a line.
  for (std::size_t k = 0; k <= sectors; ++k) {
    const double angle = 11 + static_cast<double>(k) * step;
    const Point a = polar(40, angle);
    // The two lines beside the gap run to 298, just past the disc's edge at 292; those between
    // sectors stop at the outermost band's inner edge.
    const Point b = polar(k == 0 || k == sectors ? 298 : outer.inner_radius, angle);
    radar_line(out, a.x, a.y, b.x, b.y, ink_muted, 1.2, divider_extra);
  }

  // 8: counts.
  PlacedLabels placed;
  for (const SectorSpan& span : spans) {
    const double m = (span.start_deg + span.end_deg) / 2;
    for (const RadarBand& band : bands) {
      // Ring 0 takes its number straight from the summary cell instead of band_count. A missing
      // cell, an owner absent from it or a zero leaves no label and reserves no box.
      if (!band.inner && band.ring == 0) {
        const Cell* cell = nullptr;
        for (const Cell& c : summary.cells)
          if (c.sector == span.sector && c.ring == 0) {
            cell = &c;
            break;
          }
        if (!cell) continue;
        std::uint64_t number = 0;
        if (span.owner) {
          const auto it = cell->by_owner.find(*span.owner);
          if (it == cell->by_owner.end()) continue;
          number = it->second;
        } else {
          number = cell->parties;
        }
        if (number == 0) continue;
        const RadarLabel label{counted("n_named", number, locale), 11, 0.62};
        const Point p = polar(band.outer_radius - 11, m);
        radar_text(out, label, p.x, p.y, TextAnchor::middle, kMapMono, ink, dim_inert);
        const double w = label_width(label);
        // The box is centred on the text point, with a height of 1.25 times the font size: 1.25 *
        // 11 = 13.75, half of it 6.875.
        placed.add(LabelBox{p.x - w / 2, p.y - 6.875, w, 13.75});
        continue;
      }
      const BandCount c = count_of(span, band);
      const double radius = band.inner ? mid(band) + 4 : band.outer_radius - 14;
      // The first test wins: an unknown count is 12 even in an owner's narrow inner cell, where a
      // known one is 11.
      const double size = c.unknown ? 12 : span.owner && (band.inner || band.ring >= 5) ? 11 : 14;
      const std::string_view fill = c.unknown || c.muted ? ink_muted : ink;
      std::string extra = c.unknown ? R"( font-style="italic")" : "";
      if (c.muted) extra += opacity(0.55);
      extra += kInert;
      const RadarLabel label{c.text, size, 0.62};
      const Point p = polar(radius, m);
      radar_text(out, label, p.x, p.y, TextAnchor::middle, kMapMono, fill, extra);
      const double w = label_width(label);
      placed.add(LabelBox{p.x - w / 2, p.y - 1.25 * size / 2, w, 1.25 * size});
      if (settings.who_pays && c.paying != 0) {
        const RadarLabel pays{
            plural_count_text("map", "n_pay", static_cast<std::int64_t>(c.paying), {}, locale), 9.5, 0.62};
        // The paying count goes 11 units nearer the centre than the count it belongs to.
        const Point q = polar(radius - 11, m);
        radar_text(out, pays, q.x, q.y, TextAnchor::middle, kMapMono, act, dim_inert);
      }
    }
  }

  // 9: inward movement.
  for (std::size_t i = 0; i < sectors; ++i) {
    // The marks stand 82 percent of the way across the wedge: with four sectors the first is at 11
    // + 0.82 * 84.5 = 80.29 degrees.
    const double theta = 11 + static_cast<double>(i) * step + 0.82 * step;
    for (const auto& [ring, k] : count_inward_moves_by_ring(screen, summary.sectors[i])) {
      const double r = band_of(ring).outer_radius;
      // The shaft crosses the ring's outer edge, from 6 units outside it to 9 inside.
      const Point a = polar(r + 6, theta);
      const Point b = polar(r - 9, theta);
      radar_line(out, a.x, a.y, b.x, b.y, act, 1.6, dim_inert);
      // `d` is the shaft's direction; the head's two back corners lie 5 units behind the tip, 30
      // degrees to either side.
      const double d = std::atan2(b.y - a.y, b.x - a.x);
      const double six = std::numbers::pi / 6;
      put(R"(<path d="M{} {}L{} {}L{} {}Z" fill="{}"{}/>)", svg_num(b.x), svg_num(b.y),
          svg_num(b.x - 5 * std::cos(d - six)), svg_num(b.y - 5 * std::sin(d - six)),
          svg_num(b.x - 5 * std::cos(d + six)), svg_num(b.y - 5 * std::sin(d + six)), act, dim_inert);
      const RadarLabel label{"+" + std::to_string(k), 10.5, 0.62};
      const Point p = polar(r + 1, theta + 5);
      radar_text(out, label, p.x, p.y, TextAnchor::middle, kMapMono, act, dim_inert);
      const double w = label_width(label);
      placed.add(LabelBox{p.x - w / 2, p.y - 6.5625, w, 13.125});
    }
  }

  // 10: dots.
  std::vector<KeptDot> kept;
  const std::set<std::string> no_extra;
  const FirstPlacedParties parties(screen);
  // Focused slugs go in as extras, so a focused party can get a dot even if it neither moved nor
  // is stuck.
  for (const RadarDot& dot : radar_dots(screen, focus ? *settings.focus : no_extra)) {
    const double o = focus && !settings.focus->contains(dot.slug) ? 0.3 : 1.0;
    const SectorSpan* span = nullptr;
    for (const SectorSpan& s : spans)
      if (s.sector == dot.sector && (!s.owner || (dot.owner && s.owner == dot.owner))) {
        span = &s;
        break;
      }
    if (!span) continue;
    if (settings.kind) {
      // The dot itself carries no kind, so the filter needs the placed party; a moved party
      // without one is dropped while a kind is set.
      const PlacedParty* party = parties.find(dot.slug);
      if (!party || party->kind != *settings.kind) continue;
    }
    const RadarBand b = band_of(dot.ring);
    // Ordinary bands try 8 units in from the inner edge, the folded one 8 units in from the outer
    // edge. With folded rings, ring 4 gives 96 and a middle of 106, the folded band 80 and 64.
    const double ra = b.inner ? b.outer_radius - 8 : b.inner_radius + 8;
    const double rb = mid(b);
    const double width = span->end_deg - span->start_deg;
    std::vector<LabelSpot> candidates;
    std::vector<double> angles;
    // The slug's own position comes first, then shifts to either side by growing amounts.
    // Fractions near the wedge's edges are skipped: a jitter of 0.341 loses only -0.3, which would
    // give 0.041, and keeps six angles at two radii, or 12 candidates.
    for (const double offset : {0.0, 0.1, -0.1, 0.2, -0.2, 0.3, -0.3}) {
      const double f = dot.jitter + offset;
      if (f < 0.08 || f > 0.92) continue;
      const double a = span->start_deg + f * width;
      for (const double r : {ra, rb}) {
        const Point p = polar(r, a);
        // The tag is the index that the angle pushed next will have, so the two lists must grow
        // together.
        candidates.push_back({p.x, p.y, TextAnchor::middle, static_cast<std::uint32_t>(angles.size())});
        angles.push_back(a);
      }
    }
    Point at{};
    double angle = span->start_deg + dot.jitter * width;
    if (candidates.empty()) {
      at = polar(ra, angle);
      placed.add(LabelBox{at.x - 5.5, at.y - 5.5, 11, 11});
    } else {
      const LabelSpot spot = place_box(placed, 11, 11, candidates);
      at = {spot.x, spot.y};
      // The trail starts at the angle of the chosen spot, not at that of the original jitter, and
      // so runs along one radius.
      angle = angles[spot.tag];
    }
    const std::string faded = o < 1 ? opacity(o) : std::string();
    if (dot.from) {
      const RadarBand p = band_of(*dot.from);
      if (!same_band(p, b)) {
        const Point s = polar(mid(p), angle);
        radar_line(
            out, s.x, s.y, at.x, at.y, act, 1.4,
            std::string(R"( stroke-opacity="0.8" stroke-dasharray="2 3")") + faded + std::string(kInert));
      }
    }
    // Moved and listed dots share the last colour.
    const std::string_view fill = dot.reason == DotReason::is_new  ? role_css(Role::mapNew)
                                  : dot.reason == DotReason::stuck ? role_css(Role::signal)
                                                                   : act;
    put(R"(<circle cx="{}" cy="{}" r="{}" fill="{}" stroke="{}" stroke-width="1.5" data-party="{}"{}{}/>)",
        svg_num(at.x), svg_num(at.y), svg_num(5.5), fill, role_css(Role::document), xml_escape(dot.slug),
        faded, kInert);
    const Point centre = polar(rb, (span->start_deg + span->end_deg) / 2);
    kept.push_back({at, at.x < centre.x, o, dot.name});
  }

  // 11: stuck counts.
  const std::string_view signal = role_css(Role::signal);
  const auto stuck_counts = count_stuck_by_sector_and_ring(screen);
  for (std::size_t i = 0; i < sectors; ++i) {
    const auto counts = stuck_counts.find(summary.sectors[i]);
    if (counts == stuck_counts.end()) continue;
    for (const auto& [ring, k] : counts->second) {
      const RadarLabel label{counted("n_stuck", k, locale), 10, 0.62};
      const RadarBand b = band_of(ring);
      const double m = mid(b);
      std::vector<LabelSpot> candidates;
      // Eleven positions across the wedge by five radii give 55 candidates, starting a fifth of
      // the way across and one unit inside the band's middle.
      for (const double fraction : {0.2, 0.36, 0.52, 0.68, 0.84, 0.12, 0.28, 0.44, 0.6, 0.76, 0.9}) {
        const double a = 11 + static_cast<double>(i) * step + fraction * step;
        for (const double r : {m - 1, m - 7, m + 5, b.inner_radius + 4, b.outer_radius - 4}) {
          const Point p = polar(r, a);
          candidates.push_back({p.x, p.y, TextAnchor::middle, 0});
        }
      }
      const LabelSpot spot = place_label(placed, label, candidates);
      radar_text(out, label, spot.x, spot.y, spot.anchor, kMapMono, signal, kInert);
    }
  }

  // 12: dot names.
  for (const KeptDot& dot : kept) {
    // Only spaces split the name; other blanks stay inside a word.
    std::string first;
    {
      std::size_t at = 0;
      while (at < dot.name.size() && dot.name[at] == ' ') ++at;
      // Without a further space `end` is npos, and substr limits the large length to the rest of
      // the name. "Ana Bo" gives "Ana"; a name made up of spaces is used whole.
      const std::size_t end = dot.name.find(' ', at);
      first = at < dot.name.size() ? dot.name.substr(at, end - at) : dot.name;
    }
    const RadarLabel label{first, 9.5, 0.55};
    const LabelSpot right{dot.at.x + 8, dot.at.y, TextAnchor::start, 0};
    const LabelSpot left{dot.at.x - 8, dot.at.y, TextAnchor::end, 0};
    // A dot left of the wedge's middle tries its left side first, others the right; above and
    // below come last.
    const std::vector<LabelSpot> candidates{dot.left ? left : right,
                                            dot.left ? right : left,
                                            {dot.at.x, dot.at.y - 8, TextAnchor::above, 0},
                                            {dot.at.x, dot.at.y + 8, TextAnchor::below, 0}};
    const LabelSpot spot = place_label(placed, label, candidates);
    radar_text(out, label, spot.x, spot.y, spot.anchor, kMapSans, ink,
               (dot.opacity < 1 ? opacity(dot.opacity) : std::string()) + std::string(kInert));
  }

  // 13: centre.
  put(R"(<g data-hit="centre"><circle cx="0" cy="0" r="{}" fill="{}"/>)", svg_num(40), ink);
  radar_text(out, {summary.name, 17, 0.48}, 0, 0, TextAnchor::middle, kMapSerif, paper, kInert);
  out += "</g>";

  // 14: ring names.
  for (const RadarBand& band : bands) {
    std::string text;
    if (band.inner) {
      text = words.inner_band_label;
    } else if (!life && band.ring == 0) {
      text = words.outer_ring_label;
    } else {
      const auto it =
          std::ranges::find_if(summary.rings, [&](const Ring& r) { return r.index == band.ring; });
      // The capitals apply to the fallback as well, so a ring 6 missing from the summary reads
      // "RING 6".
      text = text::to_upper(it != summary.rings.end() ? it->name : fmt::format("Ring {}", band.ring));
    }
    // With x at 0 the names stand one above another in the gap at the top, which no wedge covers.
    radar_text(out, {text, 9.5, 0.62}, 0, -mid(band), TextAnchor::middle, kMapMono, ink_muted, dim_inert);
  }

  // 15: the market caption bent along ring 0.
  if (!life) {
    const double r = mid(outer) + 3.5;
    // Degrees taken by one character: 6.51 is the width at size 10.5 and 0.62, turned from arc
    // length into an angle. For the folded table r is 269 + 3.5 = 272.5, which makes about 1.37
    // degrees.
    const double dpc = 6.51 / r * 57.29577951308232;
    // The caption may span two sectors less 6 degrees. With four sectors that is 163 degrees, or
    // 119 characters on the folded table.
    const double room = std::floor((2 * step - 6) / dpc);
    // A negative double must not be cast to an unsigned size, so too little room becomes 0.
    const auto caption = radar_market_caption(screen, room > 0 ? static_cast<std::size_t>(room) : 0);
    const std::string text = caption ? *caption : words.market_unknown;
    put(R"(<g font-family="{}" font-size="{}" fill="{}" text-anchor="middle" dominant-baseline="central"{}{}>)",
        kMapMono, svg_num(10.5), caption ? role_css(Role::inkBody) : ink_muted, dim, kInert);
    // Middle of the stretch with 3 degrees free at each end: for four sectors it runs from 14 to
    // 177, centred on 95.5.
    const double c = ((11 + 2 * step - 3) + 14) / 2;
    const auto chars = characters(text);
    const double length = static_cast<double>(chars.size());
    for (std::size_t j = 0; j < chars.size(); ++j) {
      // A blank is not drawn but still uses up its slot, because `j` goes on counting.
      if (chars[j].second) continue;
      // The half slot centres each character in its own, so a caption of one character sits
      // exactly at `c`.
      const double a = c - length * dpc / 2 + (static_cast<double>(j) + 0.5) * dpc;
      const Point p = polar(r, a);
      put(R"~(<text transform="translate({} {}) rotate({})">{}</text>)~", svg_num(p.x), svg_num(p.y),
          svg_num(a), xml_escape(chars[j].first));
    }
    out += "</g>";
  }

  // 16: owner names.
  const std::string_view ink_body = role_css(Role::inkBody);
  for (const SectorSpan& span : spans) {
    if (!span.owner) continue;
    const Point p = polar(301, (span.start_deg + span.end_deg) / 2);
    radar_text(out, {title_case_words(*span.owner), 10, 0.62}, p.x, p.y, TextAnchor::middle, kMapMono,
               ink_body, dim_inert);
  }

  // 17: sector names and captions.
  for (std::size_t k = 0; k < sectors; ++k) {
    const std::string& slug = summary.sectors[k];
    const auto i =
        static_cast<std::size_t>(std::ranges::find(summary.sectors, slug) - summary.sectors.begin());
    const double a = 11 + static_cast<double>(i) * step + step / 2;
    const Point p = polar(slug == "team" ? 322 : 318, a);
    const RadarLabel name{radar_kind_label(slug, words.sector_labels), 24, 0.48};
    std::vector<RadarLabel> lines;
    for (std::string& word :
         words_of(text::to_upper(radar_sector_caption(slug, words.sector_descriptions)))) {
      const std::size_t chars = text::char_count(word);
      // Greedy wrapping at 33 characters, the joining space included: a line of 27 takes a word of
      // 5 but not one of 6. A longer word gets a line of its own and is not split.
      if (!lines.empty() && text::char_count(lines.back().text) + chars + 1 <= 33) {
        lines.back().text += " " + word;
      } else {
        lines.push_back({std::move(word), 10, 0.62});
      }
    }
    double w = label_width(name);
    for (const RadarLabel& line : lines) w = std::max(w, label_width(line));
    // 30 units for the name and 12.5 for each caption line, so two lines make 55.
    const double h = 30 + static_cast<double>(lines.size()) * 12.5;
    TextAnchor anchor = TextAnchor::middle;
    double centre = p.x;
    // Away from the vertical axis the text grows outwards from the disc; within 40 units of it the
    // text stays centred.
    if (p.x > 40) {
      anchor = TextAnchor::start;
      centre = p.x + w / 2;
    } else if (p.x < -40) {
      anchor = TextAnchor::end;
      centre = p.x - w / 2;
    }
    const double low = -484 + w / 2;
    const double high = 484 - w / 2;
    // Keeps the block within 484 of the centre, 6 short of the view's edge. std::clamp requires
    // low <= high, which fails for a block wider than 968, so that one is centred.
    centre = low > high ? 0 : std::clamp(centre, low, high);
    const double left = centre - w / 2;
    // Worked out again from the clamped centre, so the text moves along with its box.
    const double text_x = anchor == TextAnchor::start ? left
                          : anchor == TextAnchor::end ? centre + w / 2
                                                      : centre;
    // The block is centred on a point 20 units lower in the bottom half and 12 higher in the top
    // half, away from the disc.
    const double top = p.y >= 0 ? p.y + 20 - h / 2 : p.y - 12 - h / 2;
    put(R"(<g data-hit="sector" data-sector="{}" role="button" style="cursor:pointer">)", xml_escape(slug));
    // An unfilled shape normally takes no clicks inside; pointer-events "all" makes the whole
    // block respond, gaps between the lines included.
    put(R"(<rect x="{}" y="{}" width="{}" height="{}" fill="none" pointer-events="all"/>)", svg_num(left),
        svg_num(top), svg_num(w), svg_num(h));
    radar_text(out, name, text_x, top + 15, anchor, kMapSerif, ink, "");
    double y = top + 30;
    for (const RadarLabel& line : lines) {
      // Half of 12.5 puts the text in the middle of its row.
      radar_text(out, line, text_x, y + 6.25, anchor, kMapMono, ink_muted, "");
      y += 12.5;
    }
    out += "</g>";
  }

  out += "</svg>";
  return out;
}

}  // namespace tavrin::decisions
