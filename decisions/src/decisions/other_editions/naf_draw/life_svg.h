// The life view ("lifelines"): a map's graph along a time axis, as one SVG text. Each asset is
// a row with its lifeline, grouped by sector; places list their pieces beneath them; the people
// come last with a line from their first touch to today and a dot per event; a small bar chart
// of sign-ups per week heads the rows. Groups carry data-asset, data-expand and data-party for
// the screen's clicks. Pure: the same graph, settings and words give the same text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/other_editions/naf_draw/cluster_layout.h"

namespace tavrin::decisions {

struct MapGraph;
struct MapScreen;
struct DrawingWords;

struct LifeSettings {
  std::optional<IdSet> focus;  // the focus set of `focus_party`; present even when empty
  std::vector<std::string> sectors;
  std::vector<std::string> team_owners;  // sorted, once each
  std::optional<std::string> focus_party;
  std::optional<std::string> today;  // "YYYY-MM-DD"; the graph's end when absent
  IdSet expanded;                    // places whose pieces are listed in full
  bool show_people = false;          // every party, not only those in focus
};

// The sectors of the screen's summary and the owners of its "team" cells; the caller fills in
// the focus, today, the expanded places and show_people.
LifeSettings life_drawing_settings(const MapScreen& screen);

// Opens a row's group (`attribute`="value", the opacity) and writes its full-width hit area;
// the caller closes the group.
void life_row_group(std::string& out, double top, std::string_view attribute, std::string_view value,
                    double opacity);

std::string draw_life_svg(const MapGraph& graph, const LifeSettings& settings, const DrawingWords& texts);

}  // namespace tavrin::decisions
