// The relationship map, the life view and the cluster layout read a map's graph through one
// table: every node flattened into one record shape with an id lookup, and the few questions
// they all ask of it. The table borrows its texts from the graph and must not outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "decisions/other_editions/naf_graph/map_graph.h"

namespace tavrin::decisions {

struct NodeView {
  std::string_view type;  // "product", "party", "asset" or "cluster"
  std::string_view id;
  std::string_view name;
  std::optional<Count> count;          // a cluster's
  std::span<const PartyEvent> events;  // a party's
  std::optional<std::string_view> slug, kind, asset_type, part_of, sector, owner, start, end, planned,
      ring_name, account, first_touch;
  std::optional<bool> owned, one_day;  // an asset's
};

struct NodeTable {
  std::vector<NodeView> nodes;                                 // in the graph's order
  std::map<std::string_view, std::size_t, std::less<>> by_id;  // of two equal ids, the first
  const MapGraph* graph = nullptr;

  const NodeView* find(std::string_view id) const;
};

NodeView node_view(const GraphNode& node);
NodeTable node_table(const MapGraph& graph);

// "a:<slug>" when the table has it, else "p:<slug>" when it has that.
std::optional<std::string> resolve_node_key(const NodeTable& table, std::string_view slug);

// The focused node and the nodes related to it; "product" joins unless the key is a party the
// graph does not hold.
std::set<std::string, std::less<>> focus_set(const MapGraph& graph, std::string_view key);

// The parties with a "touched" edge to the asset or an event whose `via` is its slug.
std::set<std::string, std::less<>> touching_parties(const NodeTable& table, std::string_view asset_id);

// The touching parties plus the people who followed the asset's outgoing links, where counted.
std::uint64_t asset_weight(const NodeTable& table, std::string_view asset_id);
// asset_weight of every asset node of the table, by its id, in one walk of the edges and
// parties rather than one per asset.
std::unordered_map<std::string_view, std::uint64_t> asset_weights(const NodeTable& table);

// A party's first word ("Corner" of "Corner Bakery"); every other node's whole name.
std::string_view short_name(const NodeView& node);

}  // namespace tavrin::decisions
