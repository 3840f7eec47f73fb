/*
 * Holds the fixed ring radii and computes wedge angles and cell outlines from them. Each table is
 * contiguous from radius 292 down to 40, one band's inner radius being the next one's outer
 * radius. Callers pair a band with a wedge and pass both to ring_sector_path to get a cell.
 */
#include "decisions/other_editions/naf_draw/radar/radar_geometry.h"

#include <cmath>
#include <span>

#include <fmt/format.h>

#include "decisions/other_editions/naf_draw/svg_text.h"

namespace tavrin::decisions {

namespace {

constexpr RadarBand band(unsigned ring, double inner, double outer) {
  return {false, ring, inner, outer};
}

// Outer ring first.
constexpr RadarBand kLifeBands[] = {band(0, 242, 292), band(1, 192, 242), band(2, 142, 192), band(3, 92, 142),
                                    band(4, 40, 92)};
constexpr RadarBand kOpenBands[] = {band(0, 252, 292), band(1, 214, 252), band(2, 180, 214),
                                    band(3, 150, 180), band(4, 120, 150), band(5, 100, 120),
                                    band(6, 80, 100),  band(7, 60, 80),   band(8, 40, 60)};
// Rings 0 to 4 keep bands of their own, and the last entry covers everything further in.
constexpr RadarBand kFoldedBands[] = {band(0, 246, 292), band(1, 202, 246), band(2, 162, 202),
                                      band(3, 124, 162), band(4, 88, 124),  RadarBand{true, 0, 40, 88}};

}  // namespace

std::span<const RadarBand> radar_band_table(bool is_life, bool inner_rings_open) {
  return is_life            ? std::span<const RadarBand>(kLifeBands)
         : inner_rings_open ? std::span<const RadarBand>(kOpenBands)
                            : std::span<const RadarBand>(kFoldedBands);
}

RadarBand band_of_ring(bool is_life, unsigned ring, bool inner_rings_open) {
  const std::span<const RadarBand> table = radar_band_table(is_life, inner_rings_open);
  for (const RadarBand& b : table)
    if (!b.inner && b.ring == ring) return b;
  // No exact match. Ring 7 on the folded table ends here with 40 to 88; the life and open tables
  // have no inner band, so they go on to their last entry.
  for (const RadarBand& b : table)
    if (b.inner) return b;
  return table.back();
}

std::vector<SectorSpan> radar_sector_spans(const std::vector<std::string>& sectors,
                                           const std::vector<std::string>& team_members) {
  std::vector<SectorSpan> out;
  // The 1.0 keeps the division below defined for an empty list, for which the loop then adds
  // nothing.
  const double n = sectors.empty() ? 1.0 : static_cast<double>(sectors.size());
  const double span = 338.0 / n;
  for (std::size_t k = 0; k < sectors.size(); ++k) {
    // With four sectors each wedge is 84.5 degrees wide, so the second starts at 11 + 84.5 = 95.5.
    const double start = 11.0 + static_cast<double>(k) * 338.0 / n;
    if (sectors[k] == "team" && !team_members.empty()) {
      const double m = static_cast<double>(team_members.size());
      for (std::size_t j = 0; j < team_members.size(); ++j) {
        // Two members halve an 84.5-degree wedge: the first runs from 95.5 to 137.75, the second
        // on to 180.
        out.push_back({sectors[k], team_members[j], start + static_cast<double>(j) * span / m,
                       start + static_cast<double>(j + 1) * span / m});
      }
    } else {
      out.push_back({sectors[k], std::nullopt, start, start + span});
    }
  }
  return out;
}

std::string ring_sector_path(double inner_radius, double outer_radius, double start_deg, double end_deg) {
  const double s = start_deg * kDegToRad;
  const double e = end_deg * kDegToRad;
  // SVG needs this flag to choose between the two arcs that join the same end points.
  const char* large = end_deg - start_deg > 180 ? "1" : "0";
  const double a = inner_radius;
  const double b = outer_radius;
  // With y pointing down, a point at angle t is (r sin t, -r cos t). Sweep flag 1 draws the outer
  // arc clockwise and 0 brings the inner arc back, which closes the cell.
  return fmt::format("M{} {}A{} {} 0 {} 1 {} {}L{} {}A{} {} 0 {} 0 {} {}Z", svg_num(b * std::sin(s)),
                     svg_num(-b * std::cos(s)), svg_num(b), svg_num(b), large, svg_num(b * std::sin(e)),
                     svg_num(-b * std::cos(e)), svg_num(a * std::sin(e)), svg_num(-a * std::cos(e)),
                     svg_num(a), svg_num(a), large, svg_num(a * std::sin(s)), svg_num(-a * std::cos(s)));
}

}  // namespace tavrin::decisions
