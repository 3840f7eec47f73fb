// The relationship map ("network" view): the product at the centre, the sectors as wedges of
// a large ring, the graph's clusters, assets, more-markers and parties where the cluster
// layout puts them, and their relations as curves, as one SVG text.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "decisions/other_editions/naf_draw/cluster_layout.h"

namespace tavrin::decisions {

struct MapGraph;
struct DrawingWords;

struct NetworkSettings {
  std::optional<IdSet> focus;  // present even when empty: focus is then active
  std::vector<std::string> sectors;
  std::vector<std::string> team_owners;
  std::vector<std::string> uncounted_sectors;
  std::optional<std::string> today;
  bool show_people = false;
  bool show_archived = false;
};

std::string draw_graph_svg(const MapGraph& graph, const NetworkSettings& settings, const DrawingWords& texts);

}  // namespace tavrin::decisions
