// The graph of one map over a range of days, as the map tool answers it: the drawings' own graph
// records, written as pretty JSON text.
#pragma once

#include <string>

#include "decisions/other_editions/naf_graph/map_graph.h"

namespace tavrin::mcp {

using decisions::AssetNode;
using decisions::Citation;
using decisions::ClusterNode;
using decisions::CollapsedPlace;
using decisions::Lede;
using decisions::PartyEvent;
using decisions::PartyNode;
using decisions::Problem;
using decisions::ProductNode;
using decisions::WeekCount;
using MapEdge = decisions::GraphEdge;
using MapNode = decisions::GraphNode;
using MapGraphView = decisions::MapGraph;

// The pretty JSON text (two-space indent) the tool hands back.
std::string map_graph_view_text(const MapGraphView& view);

}  // namespace tavrin::mcp
