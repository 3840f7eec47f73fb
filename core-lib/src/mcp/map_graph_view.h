// The graph of one map over a range of days, as the map tool answers it: nodes (products,
// parties, assets, clusters), edges, sign-ups per week, collapsed places, the two headlines and
// the problems found. Written as pretty JSON text; every key is always written, absent optional
// values as null, except a party event's `via` and the edges' optional keys, which are left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codec/describe.h"
#include "decisions/naf_records/lede.h"
#include "decisions/naf_records/map_count.h"
#include "decisions/naf_records/problem.h"
#include "mcp/map_edge.h"

namespace tavrin::mcp {

// The map readers' own records, written as they read them.
using decisions::Lede;
using decisions::Problem;

// An event does not name its party: it is held in a PartyNode's `events`, and the node around it
// supplies that.
struct PartyEvent {
  std::string date;
  std::string event;
  std::string what;
  std::optional<std::string> via;
  Citation source;
  friend bool operator==(const PartyEvent&, const PartyEvent&) = default;
};
template <class V>
void describe(V& v, PartyEvent& r) {
  using codec::field;
  v.record("PartyEvent");
  v(field("date", r.date));
  v(field("event", r.event));
  v(field("what", r.what));
  // skip_if_none drops the key altogether, so a reader of the answer must test whether `via` is
  // there. The node records' own optionals have no such call and come out as null.
  v(field("via", r.via).skip_if_none());
  v(field("source", r.source));
}

struct ProductNode {
  std::string id;
  std::string name;
  friend bool operator==(const ProductNode&, const ProductNode&) = default;
};
template <class V>
void describe(V& v, ProductNode& r) {
  using codec::field;
  // MapNode passes only the key `type` and the variant, so the text of the kind comes from this
  // record name. Renaming it changes the answer that readers see; the same holds for "party",
  // "asset" and "cluster".
  v.record("product");
  v(field("id", r.id));
  v(field("name", r.name));
}

// A fresh PartyNode has ring 0 and an empty ring_name. The two are separate fields with no link
// between them here, so code that sets one must set the other.
struct PartyNode {
  std::string id, slug, name, kind, sector;
  std::optional<std::string> owner;
  std::uint64_t ring = 0;
  std::string ring_name;
  std::optional<std::string> account, first_touch, last_touch;
  std::vector<PartyEvent> events;
  friend bool operator==(const PartyNode&, const PartyNode&) = default;
};
template <class V>
void describe(V& v, PartyNode& r) {
  using codec::field;
  v.record("party");
  v(field("id", r.id));
  v(field("slug", r.slug));
  v(field("name", r.name));
  v(field("kind", r.kind));
  v(field("sector", r.sector));
  // Null means no owner was given, which stays distinct from an owner whose text is empty.
  v(field("owner", r.owner));
  v(field("ring", r.ring));
  v(field("ring_name", r.ring_name));
  v(field("account", r.account));
  v(field("first_touch", r.first_touch));
  v(field("last_touch", r.last_touch));
  v(field("events", r.events));
}

// The fields start, end, planned and one_day are independent, and the dates are plain text, so
// code that fills an asset has to keep them consistent with each other. Unlike a party event or a
// cluster, an asset may have no source, and then the key is null.
struct AssetNode {
  std::string id, slug, name, kind, asset_type;
  std::optional<std::string> part_of;
  std::string sector;
  bool owned = false;
  std::optional<std::string> owner, url, start, end, planned;
  bool one_day = false;
  std::optional<Citation> source;
  friend bool operator==(const AssetNode&, const AssetNode&) = default;
};
template <class V>
void describe(V& v, AssetNode& r) {
  using codec::field;
  v.record("asset");
  v(field("id", r.id));
  v(field("slug", r.slug));
  v(field("name", r.name));
  v(field("kind", r.kind));
  v(field("asset_type", r.asset_type));
  v(field("part_of", r.part_of));
  v(field("sector", r.sector));
  v(field("owned", r.owned));
  v(field("owner", r.owner));
  v(field("url", r.url));
  v(field("start", r.start));
  v(field("end", r.end));
  v(field("planned", r.planned));
  v(field("one_day", r.one_day));
  v(field("source", r.source));
}

// Carries a count, a date and a required source for the whole cluster, but no list of member ids,
// so the members cannot be recovered from the node.
struct ClusterNode {
  std::string id, name, sector;
  std::uint64_t ring = 0;
  std::string ring_name;
  decisions::Count count;
  std::string date;
  Citation source;
  friend bool operator==(const ClusterNode&, const ClusterNode&) = default;
};
template <class V>
void describe(V& v, ClusterNode& r) {
  using codec::field;
  v.record("cluster");
  v(field("id", r.id));
  v(field("name", r.name));
  v(field("sector", r.sector));
  v(field("ring", r.ring));
  v(field("ring_name", r.ring_name));
  v(field("count", r.count));
  v(field("date", r.date));
  v(field("source", r.source));
}

// A node: one object whose first key `type` names its kind.
struct MapNode {
  // A default MapNode holds an empty ProductNode, the first alternative. Equality compares the
  // held kind before the contents, so a product and a party with the same id are different nodes.
  // A new kind needs its own struct and a describe with a record name not used by the other
  // alternatives.
  std::variant<ProductNode, PartyNode, AssetNode, ClusterNode> kind;
  friend bool operator==(const MapNode&, const MapNode&) = default;
};
template <class V>
void describe(V& v, MapNode& r) {
  v.tagged("MapNode", "type", r.kind);
}

struct WeekCount {
  std::string week;
  decisions::Count count;
  friend bool operator==(const WeekCount&, const WeekCount&) = default;
};
template <class V>
void describe(V& v, WeekCount& r) {
  using codec::field;
  v.record("WeekCount");
  v(field("week", r.week));
  v(field("count", r.count));
}

struct CollapsedPlace {
  std::string place;
  decisions::Count pieces;
  std::string what;
  Citation source;
  friend bool operator==(const CollapsedPlace&, const CollapsedPlace&) = default;
};
template <class V>
void describe(V& v, CollapsedPlace& r) {
  using codec::field;
  v.record("CollapsedPlace");
  v(field("place", r.place));
  v(field("pieces", r.pieces));
  v(field("what", r.what));
  v(field("source", r.source));
}

// Equality is member by member and the lists compare in order, so two views with the same nodes in
// a different order are not equal.
struct MapGraphView {
  std::string map;
  std::string from;
  std::string to;
  std::vector<MapNode> nodes;
  std::vector<MapEdge> edges;
  std::vector<WeekCount> signups_per_week;
  std::vector<CollapsedPlace> places_collapsed;
  std::optional<Lede> network_lede;
  std::optional<Lede> lifelines_lede;
  std::vector<Problem> problems;
  friend bool operator==(const MapGraphView&, const MapGraphView&) = default;
};
template <class V>
void describe(V& v, MapGraphView& r) {
  using codec::field;
  v.record("MapGraphView");
  v(field("map", r.map));
  v(field("from", r.from));
  v(field("to", r.to));
  // Each list element is written through the describe of its own type, so a field added to a
  // nested struct reaches the answer only when that struct's describe names it too.
  v(field("nodes", r.nodes));
  v(field("edges", r.edges));
  v(field("signups_per_week", r.signups_per_week));
  v(field("places_collapsed", r.places_collapsed));
  v(field("network_lede", r.network_lede));
  v(field("lifelines_lede", r.lifelines_lede));
  v(field("problems", r.problems));
}

// The pretty JSON text (two-space indent) the tool hands back.
std::string map_graph_view_text(const MapGraphView& view);

}  // namespace tavrin::mcp
