// Where the nodes of a map's graph stand on the circular relationship map: the product at the
// centre, the sectors as wedges (the "team" sector split per owner), places and their pieces,
// counted clusters and selected parties on fixed rings, pieces beyond a place's room folded
// into "more" markers, and label anchors chosen against a growing list of occupied boxes.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/other_editions/naf_draw/node_table.h"
#include "decisions/other_editions/naf_draw/radar/svg_elements.h"

namespace tavrin::decisions {

struct DrawingWords;

struct NodePosition {
  double x = 0;
  double y = 0;
  double angle = 0;  // degrees, clockwise from straight up
};

struct LabelAnchor {
  double x = 0;
  double y = 0;
  TextAnchor anchor = TextAnchor::middle;
};

struct MoreMarker {
  std::string key;  // the place's id
  std::uint64_t count = 0;
  double x = 0;
  double y = 0;
};

struct ClusterLayout {
  std::vector<MoreMarker> more_markers;
  std::map<std::string, NodePosition, std::less<>> positions;
  std::map<std::string, std::vector<std::string>, std::less<>> shown_pieces;
  std::map<std::string, LabelAnchor, std::less<>> label_anchors;
};

struct LayoutSector {
  std::string slug;
  std::optional<std::string> owner;
  double start = 0;
  double end = 0;
};

using IdSet = std::set<std::string, std::less<>>;

ClusterLayout layout_clusters(const NodeTable& nodes, const std::vector<std::string>& sector_slugs,
                              const std::vector<std::string>& team_owners,
                              const std::optional<IdSet>& selected_parties, const IdSet& focus,
                              bool show_archived, const DrawingWords& texts);

// The wedge a node belongs to: by slug and the node's owner where the wedge has one.
const LayoutSector* node_sector(const std::vector<LayoutSector>& sectors, const NodeView& node);
// The second line of a node's label.
std::string node_sub_label(const NodeView& node, const DrawingWords& texts);
// An asset's `start`, else its `planned`, else "": the text by which assets are put in date
// order, undated ones first.
std::string_view asset_date_key(const NodeView& asset);
// A place, or an asset whose part_of names no asset of `ids` (its own sector's assets).
bool is_top_level_asset(const NodeView& asset, const IdSet& ids);
// How many pieces fit beside a place whose slot spans `slot` degrees: what the two outer rings
// hold at 44 units apiece, and never fewer than 4.
std::size_t piece_cap(double slot);
// At most n characters (Unicode scalar values), the last one "…" when the text was cut.
std::string cut_with_ellipsis(std::string_view text, std::size_t n);

// The point at `radius` in the direction `angle` (degrees, clockwise from straight up).
struct Point {
  double x = 0;
  double y = 0;
};
Point polar_point(double radius, double angle);

}  // namespace tavrin::decisions
