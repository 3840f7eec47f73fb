/*
 * Pins the exact JSON text of a map graph: a filled sample is compared with a stored file, and an
 * empty graph with a literal. Key order, indentation, escapes and nulls all count, so a change to
 * the graph records or the writer shows up here.
 */
#include "mcp/map_graph_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tavrin::mcp {
namespace {

using decisions::Count;

// Without the environment variable the path is relative to the working directory. A file that
// can't be opened gives an empty string, which the caller must check.
std::string golden(const std::string& name) {
  const char* root = std::getenv("QUOBEL_SOURCE_DIR");
  std::string path = (root ? std::string(root) + "/" : std::string()) + "service/src/mcp/testdata/" + name;
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One node of each kind, an event with and one without `via`, edges with and without their
// optional keys, and texts that need escaping.
MapGraphView sample_view() {
  MapGraphView v;
  v.map = "home";
  v.from = "2026-01-01";
  v.to = "2026-03-31";
  v.nodes.push_back({ProductNode{"p:ledger", "Ledger"}});
  // `quiet` leaves its optional fields unset and has no events, while `busy` fills most of them.
  // The values go in by position, so a field added or moved in the record shifts those after it.
  PartyNode quiet{"party:quiet", "quiet",      "Quiet Co",   "company",    "retail", std::nullopt, 3,
                  "outer",       std::nullopt, std::nullopt, std::nullopt, {}};
  PartyNode busy{"party:acme", "acme",  "Acme \"Best\" Ltd", "company",    "energy", "ann", 1,
                 "inner",      "ACC-1", "2026-01-05",        "2026-03-02", {}};
  busy.events.push_back(
      {"2026-01-05", "signed_up", "tariff\tA", "web", {"vault", "Notes/acme.md", "2026-03-30"}});
  busy.events.push_back({"2026-02-01", "billed", "bill", std::nullopt, {"mail", "msg-7", std::nullopt}});
  v.nodes.push_back({busy});
  v.nodes.push_back({quiet});
  v.nodes.push_back(
      {AssetNode{"asset:car", "car", "Car", "vehicle", "car", std::nullopt, "transport", true, "ann",
                 std::nullopt, "2024-05-01", std::nullopt, std::nullopt, false, std::nullopt}});
  v.nodes.push_back({ClusterNode{"cluster:shops",
                                 "Shops",
                                 "retail",
                                 4,
                                 "edge",
                                 Count::at_least(3),
                                 "2026-02-10",
                                 {"vault", "Notes/shops.md", std::nullopt}}});
  // The six empty braces leave the edge's optional parts unset; `touched` fills the same six.
  MapEdge link{"link", "party:acme", "p:ledger", {}, {}, {}, {}, {}, {}};
  MapEdge touched{"touched",       "party:acme", "asset:car",
                  "2026-02-01",    "billed",     "bill",
                  Count::exact(2), "30d",        Citation{"mail", "msg-7", std::nullopt}};
  v.edges = {link, touched};
  // A known zero and an unknown count are different values, and the text must keep them apart.
  v.signups_per_week = {{"2026-W01", Count::exact(0)}, {"2026-W02", Count::unknown()}};
  v.places_collapsed = {
      {"Leeds", Count::exact(5), "shops\nand cafés", {"vault", "Notes/leeds.md", std::nullopt}}};
  v.lifelines_lede = Lede{"2026-03-01", "Two new suppliers"};
  // The space after \x01 ends the escape: without it the `b` of "byte" would be read as another
  // hex digit. The control byte itself can't stand raw in a JSON string.
  v.problems = {{"Notes/acme.md", 4, "unknown ring \\ name"},
                {"Notes/map.md", std::nullopt, "bad \x01 byte"}};
  return v;
}

TEST(MapGraphViewTest, PrettyTextMatchesGoldenFile) {
  std::string want = golden("map_graph_view.json");
  // Stops here when the file is missing or empty, instead of reporting a long text mismatch.
  ASSERT_FALSE(want.empty());
  // The stored file ends with a line feed that the writer's text does not have.
  EXPECT_EQ(map_graph_view_text(sample_view()) + "\n", want);
}

// Empty lists are written as [] and unset headlines as null, so a client finds the same keys in a
// graph with nothing in it.
TEST(MapGraphViewTest, EmptyViewWritesEveryKey) {
  MapGraphView v;
  v.map = "m";
  v.from = "2026-01-01";
  v.to = "2026-01-02";
  EXPECT_EQ(map_graph_view_text(v),
            "{\n  \"map\": \"m\",\n  \"from\": \"2026-01-01\",\n  \"to\": \"2026-01-02\",\n  \"nodes\": [],\n"
            "  \"edges\": [],\n  \"signups_per_week\": [],\n  \"places_collapsed\": [],\n"
            "  \"network_lede\": null,\n  \"lifelines_lede\": null,\n  \"problems\": []\n}");
}

}  // namespace
}  // namespace tavrin::mcp
