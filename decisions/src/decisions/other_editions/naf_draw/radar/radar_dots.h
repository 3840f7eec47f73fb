// The parties the radar marks with a dot: those that moved inwards or arrived, those stuck
// in an early ring, and any the caller asks for.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/other_editions/naf_draw/radar/map_screen_records.h"

namespace tavrin::decisions {

enum class DotReason : std::uint8_t { moved_inwards = 0, is_new = 1, stuck = 2, listed = 3 };

struct RadarDot {
  std::optional<std::uint64_t> from;  // the ring a moved party came from
  std::string slug;
  std::string name;
  std::string sector;
  std::optional<std::string> owner;  // only in the "team" sector
  std::uint64_t ring = 0;
  double jitter = 0;  // 0.2 to 0.799, fixed per slug
  DotReason reason = DotReason::listed;
  friend bool operator==(const RadarDot&, const RadarDot&) = default;
};

// Where within its cell a party's dot sits, from 0.2 to 0.799: the 32-bit FNV-1a hash of the
// slug's Unicode scalar values (whole values, not bytes), mod 600, over 1000, plus 0.2.
double slug_jitter(std::string_view slug);

// Inward moves and arrivals in the board's order, then stuck parties, then `extra` slugs in
// ascending order; a slug named already is skipped. A stuck or extra slug without a placed
// party gives no dot.
std::vector<RadarDot> radar_dots(const RadarScreen& screen, const std::set<std::string>& extra);

}  // namespace tavrin::decisions
