// The graph of one map over a window of days: the product, its assets, the parties with log
// events up to the window's end and the counted clusters of unnamed people as nodes; part_of,
// links_to, touched and brought edges between them; sign-ups per week, collapsed places, the
// two headlines and the problems found. The drawings read it, and the map tool writes it as
// JSON: every key is always written, absent optional values as null, except a party event's
// `via` and an edge's optional keys, which are left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codec/describe.h"
#include "decisions/other_editions/naf_records/citation.h"
#include "decisions/other_editions/naf_records/lede.h"
#include "decisions/other_editions/naf_records/map_count.h"
#include "decisions/other_editions/naf_records/problem.h"

namespace tavrin::decisions {

// An edge; `kind` is "part_of", "links_to", "touched" or "brought".
struct GraphEdge {
  // The defaulted operator== takes in a new member at once, but the member reaches the output only
  // when describe names it too. An absent optional differs from one holding an empty string.
  std::string kind;
  std::string from;
  std::string to{};
  std::optional<std::string> date{};
  std::optional<std::string> event{};
  std::optional<std::string> what{};
  std::optional<Count> followed{};
  std::optional<std::string> window{};
  std::optional<Citation> source{};
  friend bool operator==(const GraphEdge&, const GraphEdge&) = default;
};

// The visitor meets the fields in the order of these calls, and the stored fixture text depends on
// that order, so moving a call changes the text while equality stays the same.
template <class V>
void describe(V& v, GraphEdge& r) {
  using codec::field;
  v.record("GraphEdge");
  v(field("kind", r.kind));
  v(field("from", r.from));
  v(field("to", r.to));
  v(field("date", r.date).skip_if_none());
  v(field("event", r.event).skip_if_none());
  v(field("what", r.what).skip_if_none());
  v(field("followed", r.followed).skip_if_none());
  v(field("window", r.window).skip_if_none());
  v(field("source", r.source).skip_if_none());
}

// Three strings stand in a row here, so reordering them would still compile wherever an event is
// built by position, yet put the values under the wrong keys.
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
  v.record("product");
  v(field("id", r.id));
  v(field("name", r.name));
}

struct PartyNode {
  std::string id, slug, name, kind, sector;
  std::optional<std::string> owner;
  // The initial 0 gives a default-made node a definite value; without it the integer would be
  // indeterminate. Nothing ties the number to ring_name, so set the two together.
  std::uint64_t ring = 0;
  std::string ring_name;
  std::optional<std::string> account, first_touch, last_touch;
  // Compared in sequence: the same events in another order make two parties unequal.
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
  v(field("owner", r.owner));
  v(field("ring", r.ring));
  v(field("ring_name", r.ring_name));
  v(field("account", r.account));
  v(field("first_touch", r.first_touch));
  v(field("last_touch", r.last_touch));
  v(field("events", r.events));
}

struct AssetNode {
  std::string id, slug, name, kind, asset_type;
  std::optional<std::string> part_of;
  std::string sector;
  bool owned = false;
  // These are independent of each other, so the type allows an end without a start. The one_day
  // flag is stored as given and not worked out from them here.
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

struct ClusterNode {
  std::string id, name, sector;
  std::uint64_t ring = 0;
  std::string ring_name;
  Count count;
  // Neither this nor source is optional, unlike an asset's source: a cluster built without them
  // carries an empty string and a default Citation, not an absent value.
  std::string date{};
  Citation source{};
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
struct GraphNode {
  // A default-made node holds a ProductNode, the first alternative. Equality looks at which
  // alternative is held before its contents, so a party and a cluster with the same id are never
  // equal.
  std::variant<ProductNode, PartyNode, AssetNode, ClusterNode> kind;
  friend bool operator==(const GraphNode&, const GraphNode&) = default;
};
template <class V>
void describe(V& v, GraphNode& r) {
  // The tag key has to stay clear of the keys the alternatives write themselves: party and asset
  // both have a "kind" of their own, so a tag under that name would put the same key twice in one
  // object.
  v.tagged("GraphNode", "type", r.kind);
}

// Kept in a vector by MapGraph, which holds the order it was given and does not merge two entries
// for the same week.
struct WeekCount {
  std::string week;
  Count count;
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
  Count pieces;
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

struct MapGraph {
  std::string map;
  // These two are the days of the window, not the ends of an edge as in GraphEdge. The fixture
  // test expects no graph at all when the window runs from 2025-03-10 to 2025-01-01.
  std::string from;
  std::string to;
  std::vector<GraphNode> nodes;
  std::vector<GraphEdge> edges;
  std::vector<WeekCount> signups_per_week;
  std::vector<CollapsedPlace> places_collapsed;
  std::optional<Lede> network_lede;
  std::optional<Lede> lifelines_lede;
  std::vector<Problem> problems;
  friend bool operator==(const MapGraph&, const MapGraph&) = default;
};
template <class V>
void describe(V& v, MapGraph& r) {
  using codec::field;
  v.record("MapGraph");
  v(field("map", r.map));
  v(field("from", r.from));
  v(field("to", r.to));
  v(field("nodes", r.nodes));
  v(field("edges", r.edges));
  v(field("signups_per_week", r.signups_per_week));
  v(field("places_collapsed", r.places_collapsed));
  v(field("network_lede", r.network_lede));
  v(field("lifelines_lede", r.lifelines_lede));
  v(field("problems", r.problems));
}

}  // namespace tavrin::decisions
