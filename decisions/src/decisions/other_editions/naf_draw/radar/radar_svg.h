// The "map" view of a map: concentric rings of closeness cut into the map's sectors, with the
// counts of each cell, dots for parties that moved, arrived or got stuck, and the names and
// captions around the disc, as one SVG text.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "decisions/i18n/locale.h"
#include "decisions/other_editions/naf_draw/palette.h"

namespace tavrin::decisions {

struct MapScreen;
struct SchemeWords;

struct RadarSettings {
  std::optional<std::set<std::string>> focus;  // present even when empty: focus mode is then on
  std::optional<MapHit> hit;                   // the highlighted target
  std::optional<std::string> kind;             // count and show only parties of this kind
  bool who_pays = false;
  bool inner_open = false;  // draw the growth scheme's inner rings one by one
};

// The complete SVG document of the radar. It never fails on data: what cannot be found is left out.
std::string draw_radar_svg(const MapScreen& view, const RadarSettings& settings, const SchemeWords& words,
                           const UiLocale& locale);

}  // namespace tavrin::decisions
