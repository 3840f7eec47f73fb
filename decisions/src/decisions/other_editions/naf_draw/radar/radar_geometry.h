// Where the radar's rings and wedges lie, and the SVG path of one cell. The radar's user
// space has the disc's centre at (0, 0), x to the right and y downwards; angles are degrees
// clockwise from 12 o'clock.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavrin::decisions {

inline constexpr double kDegToRad = 0.017453292519943295;

// One ring's band of the disc. `ring` is meaningful only when `inner` is false: the folded
// inner band stands for rings 5 to 8 together.
struct RadarBand {
  bool inner = false;
  unsigned ring = 0;
  double inner_radius = 0;
  double outer_radius = 0;
  friend bool operator==(const RadarBand&, const RadarBand&) = default;
};

// The band of `ring` on the life table (five rings), else on the nine-ring table with the
// inner rings open or folded. A ring the table lacks lands in the folded inner band, or,
// where there is none, in the innermost band.
// The whole band table, outermost band first: the drawing order.
std::span<const RadarBand> radar_band_table(bool is_life, bool inner_rings_open);

RadarBand band_of_ring(bool is_life, unsigned ring, bool inner_rings_open);

// One wedge of the disc: a sector, or one team member's share of the "team" sector.
struct SectorSpan {
  std::string sector;
  std::optional<std::string> owner;
  double start_deg = 0;
  double end_deg = 0;
  friend bool operator==(const SectorSpan&, const SectorSpan&) = default;
};

// 338 degrees shared equally from 11 degrees on, leaving a 22-degree gap at the top; the
// "team" wedge is split equally among `team_members` in their order. No sectors, no wedges.
std::vector<SectorSpan> radar_sector_spans(const std::vector<std::string>& sectors,
                                           const std::vector<std::string>& team_members);

// SVG path data of the cell between two radii and two angles: outer arc clockwise, inner arc
// back. A span over 180 degrees sets both large-arc flags.
std::string ring_sector_path(double inner_radius, double outer_radius, double start_deg, double end_deg);

}  // namespace tavrin::decisions
