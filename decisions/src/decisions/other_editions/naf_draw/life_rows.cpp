/*
 * Flattens a node table into the ordered rows of the life view, and gathers the dated contacts of
 * one asset. Rows are built sector by sector: the members are collected, the top-level ones
 * sorted, and each place is followed at once by its pieces and its summary rows. Contacts come
 * from party events first, and graph edges only fill gaps. Both functions just read the table and
 * work with pointers or views into it, so it must not change during a call.
 */
#include "decisions/other_editions/naf_draw/life_rows.h"

#include <algorithm>

namespace tavrin::decisions {
namespace {

// The id settles equal date keys, so the order does not depend on the table's. An asset with no
// date at all sorts ahead of dated ones.
bool date_then_id(const NodeView* a, const NodeView* b) {
  const auto ka = asset_date_key(*a), kb = asset_date_key(*b);
  return ka != kb ? ka < kb : a->id < b->id;
}

bool contains(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

std::vector<LifeRow> life_rows(
    const NodeTable& table, const std::vector<std::string>& sectors,
    const std::map<std::string, std::vector<std::string>, std::less<>>& shown_pieces, const IdSet& expanded,
    const std::vector<std::string>& party_ids) {
  std::vector<LifeRow> rows;
  for (const auto& slug : sectors) {
    std::vector<const NodeView*> members;
    IdSet ids;
    for (const auto& node : table.nodes)
      if (node.type == "asset" && node.sector == slug) {
        members.push_back(&node);
        ids.emplace(node.id);
      }
    if (members.empty()) continue;
    rows.emplace_back(SectorHeader{slug});
    std::vector<const NodeView*> top;
    // The ids cover this sector only, so an asset whose place lies in another sector stands on its
    // own here.
    for (const auto* m : members)
      if (is_top_level_asset(*m, ids)) top.push_back(m);
    std::stable_sort(top.begin(), top.end(), date_then_id);
    for (const auto* asset : top) {
      rows.emplace_back(AssetRow{std::string(asset->id), false});
      if (asset->kind != "place") continue;
      std::vector<const NodeView*> pieces;
      // Pieces are sought among the sector's members only. A place that is part of another place
      // is listed here as well as in its own top-level row.
      for (const auto* m : members)
        if (m->part_of == asset->id) pieces.push_back(m);
      std::stable_sort(pieces.begin(), pieces.end(), date_then_id);
      const auto listed = shown_pieces.find(asset->id);
      // A missing list shows every piece, while an empty list folds them all. Testing for the
      // missing list first also keeps the lookup below from reading through the end iterator.
      const bool all = expanded.contains(asset->id) || listed == shown_pieces.end();
      std::uint64_t quiet = 0;
      for (const auto* piece : pieces) {
        if (all || contains(listed->second, piece->id))
          rows.emplace_back(AssetRow{std::string(piece->id), true});
        else
          ++quiet;
      }
      if (quiet > 0) rows.emplace_back(QuietRow{std::string(asset->id), quiet});
      if (!table.graph) continue;
      const auto& collapsed = table.graph->places_collapsed;
      // Only the first entry for a place counts; if its number is unknown or zero, no row is
      // added.
      const auto entry = std::ranges::find(collapsed, asset->id, &CollapsedPlace::place);
      if (entry != collapsed.end() && entry->pieces.n().value_or(0) > 0)
        rows.emplace_back(CountedRow{std::string(asset->id), entry->what, *entry->pieces.n()});
    }
  }
  if (!party_ids.empty()) {
    rows.emplace_back(PeopleHeader{});
    for (const auto& id : party_ids) rows.emplace_back(PartyRow{id});
  }
  return rows;
}

std::vector<AssetTouch> asset_touches(const NodeTable& table, std::string_view asset_id) {
  // Events name the asset by its bare slug, edges by the whole id, so both forms are needed.
  std::string_view slug = asset_id;
  if (slug.starts_with("a:")) slug.remove_prefix(2);
  std::vector<AssetTouch> touches;
  for (const auto& node : table.nodes) {
    if (node.type != "party") continue;
    for (const auto& event : node.events)
      if (event.via == slug) touches.push_back({std::string(node.id), event.date, event.what});
  }
  if (table.graph)
    for (const auto& edge : table.graph->edges) {
      if (edge.kind != "touched" || edge.to != asset_id || !edge.from.starts_with("p:") || !edge.date)
        continue;
      // The list grows as edges are read, so a second edge with the same party and date is dropped
      // too. Events are not checked against each other: two on one day both stay.
      const bool known = std::ranges::any_of(
          touches, [&](const AssetTouch& t) { return t.party == edge.from && t.date == *edge.date; });
      if (!known) touches.push_back({edge.from, *edge.date, edge.what});
    }
  std::stable_sort(touches.begin(), touches.end(), [](const AssetTouch& a, const AssetTouch& b) {
    return a.date != b.date ? a.date < b.date : a.party < b.party;
  });
  return touches;
}

}  // namespace tavrin::decisions
