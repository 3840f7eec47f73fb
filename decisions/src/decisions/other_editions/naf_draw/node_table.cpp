/*
 * Flattens the nodes of a graph into one record shape, indexes them by id, and answers which nodes
 * are related and how heavily an asset is touched. node_table fills the records through node_view;
 * the queries then read them along with the graph's edges. Two spellings meet here: edges and
 * part_of hold prefixed ids such as "a:home", while an event's via and a party's account hold bare
 * slugs such as "home", so the queries strip or add the prefix before comparing. The sets of
 * strings returned own their text, but the weights map and short_name return views.
 */
#include "decisions/other_editions/naf_draw/node_table.h"

#include <set>
#include <type_traits>
#include <variant>
#include <vector>

namespace tavrin::decisions {
namespace {

// The view points into the string inside the optional, so the argument must be a lasting object
// such as a node's own field.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

// The pointer goes into `nodes`, so adding to that vector may invalidate it.
const NodeView* NodeTable::find(std::string_view id) const {
  const auto it = by_id.find(id);
  return it == by_id.end() ? nullptr : &nodes[it->second];
}

// Fields a node's type does not have stay nullopt, which differs from a false or empty value: an
// asset that is not owned has owned == false, a party has no owned at all.
NodeView node_view(const GraphNode& node) {
  return std::visit(
      [](const auto& n) {
        using N = std::decay_t<decltype(n)>;
        NodeView v;
        v.id = n.id;
        v.name = n.name;
        if constexpr (std::is_same_v<N, ProductNode>) {
          v.type = "product";
        } else if constexpr (std::is_same_v<N, PartyNode>) {
          v.type = "party";
          v.events = n.events;
          v.slug = n.slug;
          v.kind = n.kind;
          v.sector = n.sector;
          v.owner = view_of(n.owner);
          v.ring_name = n.ring_name;
          v.account = view_of(n.account);
          v.first_touch = view_of(n.first_touch);
        } else if constexpr (std::is_same_v<N, AssetNode>) {
          v.type = "asset";
          v.slug = n.slug;
          v.kind = n.kind;
          v.asset_type = n.asset_type;
          v.part_of = view_of(n.part_of);
          v.sector = n.sector;
          v.owner = view_of(n.owner);
          v.start = view_of(n.start);
          v.end = view_of(n.end);
          v.planned = view_of(n.planned);
          v.owned = n.owned;
          v.one_day = n.one_day;
        } else {
          v.type = "cluster";
          v.count = n.count;
          v.sector = n.sector;
          v.ring_name = n.ring_name;
        }
        return v;
      },
      node.kind);
}

NodeTable node_table(const MapGraph& graph) {
  NodeTable table;
  table.graph = &graph;
  table.nodes.reserve(graph.nodes.size());
  // Iterating by reference matters: the views made below point into the graph's own nodes, and
  // would dangle if they were taken from a copy.
  for (const GraphNode& node : graph.nodes) {
    table.nodes.push_back(node_view(node));
    // try_emplace leaves an id already present alone. With "p:ana" at index 4 and again at 9, both
    // records stay in `nodes` but the lookup gives 4.
    table.by_id.try_emplace(table.nodes.back().id, table.nodes.size() - 1);
  }
  return table;
}

std::optional<std::string> resolve_node_key(const NodeTable& table, std::string_view slug) {
  // The order decides when an asset and a party share a slug: the asset wins.
  for (std::string_view prefix : {"a:", "p:"}) {
    std::string id = std::string(prefix) + std::string(slug);
    if (table.by_id.contains(id)) return id;
  }
  return std::nullopt;
}

std::set<std::string, std::less<>> focus_set(const MapGraph& graph, std::string_view key) {
  // This table lasts only for the call, so whatever goes into the result is copied to a string.
  const NodeTable table = node_table(graph);
  std::set<std::string, std::less<>> focus{std::string(key)};
  const auto add = [&](std::string_view id) { focus.emplace(id); };
  if (key.size() < 2) {
    add("product");
    return focus;
  }
  if (key.starts_with("p:")) {
    const NodeView* party = table.find(key);
    // An unknown party returns early with its key alone; an unknown "a:" or "c:" key runs on and
    // still gets "product".
    if (!party) return focus;
    for (const GraphEdge& edge : graph.edges) {
      // Both ends are tried, so for "brought" p:ana -> p:cy each of the two parties finds the
      // other.
      if (edge.kind != "touched" && edge.kind != "brought") continue;
      if (edge.from == key) {
        add(edge.to);
      } else if (edge.to == key) {
        add(edge.from);
      }
    }
    // A via may name an asset or a party; one that names neither adds nothing.
    for (const PartyEvent& event : party->events)
      if (event.via)
        if (auto id = resolve_node_key(table, *event.via)) add(*id);
    if (party->account) add("p:" + std::string(*party->account));
    // The account link read backwards: other parties store this one's bare slug, so the focus of
    // "p:acme" takes in "p:cy", whose account is "acme".
    const std::string_view slug = key.substr(2);
    for (const NodeView& node : table.nodes)
      if (node.type == "party" && node.account == slug) add(node.id);
  } else if (key.starts_with("a:")) {
    for (const std::string& id : touching_parties(table, key)) add(id);
    for (const GraphEdge& edge : graph.edges) {
      // touching_parties keeps only "p:" sources; this pass also brings in clusters that touch the
      // asset.
      if (edge.kind == "touched" && edge.to == key) add(edge.from);
      if (edge.kind == "links_to") {
        if (edge.from == key) add(edge.to);
        if (edge.to == key) add(edge.from);
      }
    }
    if (const NodeView* asset = table.find(key); asset && asset->part_of) add(*asset->part_of);
    // part_of holds a full id, so it is compared with the whole key and not with the slug.
    for (const NodeView& node : table.nodes)
      if (node.type == "asset" && node.part_of == key) add(node.id);
  } else if (key.starts_with("c:")) {
    for (const GraphEdge& edge : graph.edges)
      if (edge.kind == "touched" && edge.from == key) add(edge.to);
  }
  add("product");
  return focus;
}

std::set<std::string, std::less<>> touching_parties(const NodeTable& table, std::string_view asset_id) {
  std::set<std::string, std::less<>> parties;
  // Edges are matched on the id as given and events on the slug, so a caller passing "home"
  // instead of "a:home" gets only the parties found through events.
  const std::string_view slug = asset_id.starts_with("a:") ? asset_id.substr(2) : asset_id;
  for (const GraphEdge& edge : table.graph->edges)
    if (edge.kind == "touched" && edge.to == asset_id && edge.from.starts_with("p:"))
      parties.insert(edge.from);
  for (const NodeView& node : table.nodes) {
    if (node.type != "party") continue;
    for (const PartyEvent& event : node.events)
      if (event.via == slug) {
        parties.emplace(node.id);
        break;
      }
  }
  return parties;
}

std::uint64_t asset_weight(const NodeTable& table, std::string_view asset_id) {
  // Being a set, it counts a party once even if it has both an edge and an event.
  std::uint64_t weight = touching_parties(table, asset_id).size();
  // Each counted link adds its own number; an unknown count adds 0. Two parties and a link
  // followed by at least 40 weigh 42.
  for (const GraphEdge& edge : table.graph->edges)
    if (edge.kind == "links_to" && edge.from == asset_id && edge.followed)
      weight += edge.followed->n().value_or(0);
  return weight;
}

std::unordered_map<std::string_view, std::uint64_t> asset_weights(const NodeTable& table) {
  // The parties touching each asset, as touching_parties finds them: by a "touched" edge to its
  // id, or by an event whose `via` is its slug.
  std::unordered_map<std::string_view, std::set<std::string_view>> touching;
  // A list per slug, because the ids "a:home" and "home" both reduce to "home" and an event via
  // "home" touches both.
  std::unordered_map<std::string_view, std::vector<std::string_view>> by_slug;
  for (const NodeView& node : table.nodes) {
    if (node.type != "asset") continue;
    // Entering the asset now, before a party is found, gives an untouched asset the weight 0
    // instead of leaving it out of the result.
    touching.try_emplace(node.id);
    by_slug[node.id.starts_with("a:") ? node.id.substr(2) : node.id].push_back(node.id);
  }
  // Edges to ids that are not asset nodes are dropped by the lookup. Views compare by content, so
  // a party met here and again through an event below counts once.
  for (const GraphEdge& edge : table.graph->edges)
    if (edge.kind == "touched" && edge.from.starts_with("p:"))
      if (const auto it = touching.find(edge.to); it != touching.end()) it->second.insert(edge.from);
  for (const NodeView& node : table.nodes) {
    if (node.type != "party") continue;
    for (const PartyEvent& event : node.events)
      if (event.via)
        if (const auto it = by_slug.find(*event.via); it != by_slug.end())
          for (std::string_view asset : it->second) touching[asset].insert(node.id);
  }
  // The keys are views borrowed from the table's ids, so the result depends on the graph's text
  // staying alive.
  std::unordered_map<std::string_view, std::uint64_t> weights;
  for (const auto& [asset, parties] : touching) weights[asset] = parties.size();
  for (const GraphEdge& edge : table.graph->edges)
    if (edge.kind == "links_to" && edge.followed)
      if (const auto it = weights.find(edge.from); it != weights.end())
        it->second += edge.followed->n().value_or(0);
  return weights;
}

// Only the space character separates words. Leading spaces give empty pieces that are skipped, so
// "  Corner Bakery" yields "Corner"; a name that is empty or all spaces comes back whole.
std::string_view short_name(const NodeView& node) {
  if (node.type != "party") return node.name;
  std::string_view rest = node.name;
  while (!rest.empty()) {
    const std::size_t space = rest.find(' ');
    const std::string_view piece = rest.substr(0, space);
    if (!piece.empty()) return piece;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return node.name;
}

}  // namespace tavrin::decisions
