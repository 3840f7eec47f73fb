/*
 * Tests the node table and its queries on one small graph. The helpers build nodes and edges with
 * the id prefixes the queries rely on, sample_graph joins them, and the tests add further nodes or
 * edges to their own copy where a case needs one.
 */
#include "decisions/other_editions/naf_draw/node_table.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

using Ids = std::set<std::string, std::less<>>;

// The id is built before slug is moved from; the other order would leave it without its slug.
PartyNode party(std::string slug, std::string name, std::vector<PartyEvent> events = {},
                std::optional<std::string> account = std::nullopt) {
  PartyNode p;
  p.id = "p:" + slug;
  p.slug = std::move(slug);
  p.name = std::move(name);
  p.events = std::move(events);
  p.account = std::move(account);
  return p;
}

AssetNode asset(std::string slug, std::optional<std::string> part_of = std::nullopt) {
  AssetNode a;
  a.id = "a:" + slug;
  a.slug = slug;
  a.name = slug;
  a.part_of = std::move(part_of);
  return a;
}

// Only the via varies, as it is the part of an event the queries look at.
PartyEvent event_via(std::string via) {
  return {"2025-01-02", "visited", "", std::move(via), {}};
}

// Without `followed` the edge carries no count, so a links_to edge made this way adds nothing to a
// weight.
GraphEdge edge(std::string kind, std::string from, std::string to,
               std::optional<Count> followed = std::nullopt) {
  GraphEdge e{std::move(kind), std::move(from), std::move(to)};
  e.followed = followed;
  return e;
}

// A home with a room as its piece and a street as its place; Ana touched the home, Bo came to
// it through an event, Cy was brought by Ana and works for the firm Acme.
MapGraph sample_graph() {
  MapGraph g;
  // The order counts: "p:ana" stands at index 4, which a test below checks. Her name starts with
  // two spaces, and flattening must keep them.
  g.nodes = {{ProductNode{"product", "Life"}},
             {asset("street")},
             {asset("home", "a:street")},
             {asset("room", "a:home")},
             {party("ana", "  Corner Bakery")},
             {party("bo", "Bo", {event_via("home")})},
             {party("cy", "Cy", {event_via("acme")}, "acme")},
             {party("acme", "Acme")},
             {ClusterNode{"c:work-Friends-readers", "readers", "work", 2, "Friends", Count::at_least(9)}}};
  // The part_of edges mirror the part_of fields of the nodes; focus_set reads the fields. The
  // cluster's touch on the street must show in the street's focus but not among its touching
  // parties.
  g.edges = {edge("part_of", "a:home", "a:street"),  edge("part_of", "a:room", "a:home"),
             edge("touched", "p:ana", "a:home"),     edge("brought", "p:ana", "p:cy"),
             edge("links_to", "a:street", "a:home"), edge("touched", "c:work-Friends-readers", "a:street")};
  return g;
}

TEST(NodeTable, FlattensEveryNodeAndKeepsTheFirstOfTwoIds) {
  MapGraph g = sample_graph();
  // A second node with the id "p:ana" goes in at index 9; the lookup must still give the first.
  g.nodes.push_back({party("ana", "Second Ana")});
  const NodeTable table = node_table(g);
  ASSERT_EQ(table.nodes.size(), g.nodes.size());
  EXPECT_EQ(table.find("p:ana")->name, "  Corner Bakery");
  EXPECT_EQ(table.by_id.at("p:ana"), 4u);

  const NodeView& product = table.nodes[0];
  EXPECT_EQ(product.type, "product");
  EXPECT_FALSE(product.slug || product.sector || product.owned || product.count);
  const NodeView& room = *table.find("a:room");
  EXPECT_EQ(room.type, "asset");
  EXPECT_EQ(room.part_of, "a:home");
  // These compare with false, not with an absent value: an asset has the flag, while the party
  // below has none.
  EXPECT_EQ(room.owned, false);
  EXPECT_EQ(room.one_day, false);
  const NodeView& cy = *table.find("p:cy");
  EXPECT_EQ(cy.account, "acme");
  EXPECT_EQ(cy.events.size(), 1u);
  EXPECT_FALSE(cy.owned);
  const NodeView& cluster = *table.find("c:work-Friends-readers");
  EXPECT_EQ(cluster.count, Count::at_least(9));
  EXPECT_EQ(cluster.ring_name, "Friends");

  EXPECT_EQ(resolve_node_key(table, "home"), "a:home");
  EXPECT_EQ(resolve_node_key(table, "ana"), "p:ana");
  EXPECT_EQ(resolve_node_key(table, "nobody"), std::nullopt);
}

TEST(FocusSet, GathersWhatIsRelatedToTheKey) {
  const MapGraph g = sample_graph();
  struct Case {
    std::string key;
    Ids focus;
  };
  // "p:zed" is not in the graph and stays alone, while the equally unknown "c:none" still gets
  // "product". "a:home" draws on several routes: Ana by edge, Bo by event, the street by part_of
  // and link, the room as its piece. "p:cy" reaches Ana through "brought" and Acme through both
  // via and account.
  const Case cases[] = {
      {"p:zed", {"p:zed"}},
      {"product", {"product"}},
      {"x", {"x", "product"}},
      {"", {"", "product"}},
      {"a:home", {"a:home", "product", "p:ana", "p:bo", "a:street", "a:room"}},
      {"a:street", {"a:street", "product", "a:home", "c:work-Friends-readers"}},
      {"p:ana", {"p:ana", "a:home", "p:cy", "product"}},
      {"p:cy", {"p:cy", "p:ana", "p:acme", "product"}},
      {"p:acme", {"p:acme", "p:cy", "product"}},
      {"c:work-Friends-readers", {"c:work-Friends-readers", "a:street", "product"}},
      {"c:none", {"c:none", "product"}},
  };
  for (const Case& c : cases) EXPECT_EQ(focus_set(g, c.key), c.focus) << c.key;
}

TEST(AssetWeight, TouchingPartiesAndCountedFollowers) {
  MapGraph g = sample_graph();
  // The link ends at "product" to show that only its source matters for the weight.
  g.edges.push_back(edge("links_to", "a:home", "product", Count::at_least(40)));
  EXPECT_EQ(touching_parties(node_table(g), "a:home"), (Ids{"p:ana", "p:bo"}));
  EXPECT_EQ(touching_parties(node_table(g), "home"), (Ids{"p:bo"})) << "a bare slug matches only the vias";
  // Ana and Bo make 2, and the lower bound of 40 is added as it stands.
  EXPECT_EQ(asset_weight(node_table(g), "a:home"), 42u);
  // An unknown count leaves just the two parties.
  g.edges.back().followed = Count::unknown();
  EXPECT_EQ(asset_weight(node_table(g), "a:home"), 2u);
  g.edges.back().followed = Count::exact(5);
  EXPECT_EQ(asset_weight(node_table(g), "a:home"), 7u);
  EXPECT_EQ(asset_weight(node_table(g), "a:nowhere"), 0u);
}

// All the assets' weights at once are each asset's own.
TEST(AssetWeight, AllAtOnceAsEachAlone) {
  MapGraph g = sample_graph();
  g.edges.push_back(edge("links_to", "a:home", "product", Count::at_least(40)));
  // Gives the street a weight from followers alone: no party touches it, so it weighs 3, while the
  // room weighs 0 and must still be in the map.
  g.edges.push_back(edge("links_to", "a:street", "a:home", Count::exact(3)));
  const NodeTable table = node_table(g);
  const auto weights = asset_weights(table);
  std::size_t assets = 0;
  for (const NodeView& node : table.nodes) {
    if (node.type != "asset") continue;
    ++assets;
    // Asserted rather than expected, since at() below would throw on a missing id.
    ASSERT_TRUE(weights.contains(node.id)) << node.id;
    EXPECT_EQ(weights.at(node.id), asset_weight(table, node.id)) << node.id;
  }
  // Keeps the loop from passing without having compared anything; the size check after it rules
  // out entries for nodes that are not assets.
  EXPECT_GE(assets, 3u);
  EXPECT_EQ(weights.size(), assets);
}

TEST(ShortName, APartysFirstWord) {
  // The names are views into these nodes, so the array has to outlive the comparisons below. The
  // asset and the product keep their spaces because only a party's name is cut.
  const std::pair<GraphNode, std::string_view> cases[] = {
      {{party("a", "  Corner Bakery")}, "Corner"},
      {{party("b", " ")}, " "},
      {{party("c", "")}, ""},
      {{party("d", "Solo")}, "Solo"},
      {{asset("Old Mill House")}, "Old Mill House"},
      {{ProductNode{"product", "Our Life"}}, "Our Life"},
  };
  for (const auto& [node, name] : cases) EXPECT_EQ(short_name(node_view(node)), name);
}

}  // namespace
}  // namespace tavrin::decisions
