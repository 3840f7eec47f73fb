/*
 * Checks the order of the life rows and the merging of contacts on small graphs built by hand. The
 * row tests share the village graph and spell out the full expected lists with two small helpers,
 * so a misplaced row fails as surely as a missing one. Each graph is turned into a node table
 * before the call, and a graph that is changed afterwards gets a new table.
 */
#include "decisions/other_editions/naf_draw/life_rows.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "decisions/other_editions/naf_draw/graph_test_nodes.h"
#include "decisions/other_editions/naf_graph/map_graph.h"

namespace tavrin::decisions {

// Rows read as "asset a:mill" in a failure, not as bytes.
void PrintTo(const LifeRow& row, std::ostream* os) {
  // GoogleTest finds this printer by argument-dependent lookup through the namespace of the row
  // types, so it has to stay outside life_rows_test. A new row type prints nothing until it gets a
  // branch here.
  std::visit(
      [&](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, SectorHeader>) *os << "sector " << r.sector;
        if constexpr (std::is_same_v<R, AssetRow>) *os << (r.piece ? "piece " : "asset ") << r.id;
        if constexpr (std::is_same_v<R, QuietRow>) *os << "quiet " << r.place << " " << r.count;
        if constexpr (std::is_same_v<R, CountedRow>)
          *os << "counted " << r.place << " " << r.count << " " << r.what;
        if constexpr (std::is_same_v<R, PeopleHeader>) *os << "people";
        if constexpr (std::is_same_v<R, PartyRow>) *os << "party " << r.id;
      },
      row);
}

namespace life_rows_test {

using graph_tests::asset;
using graph_tests::place;
using graph_tests::touched;

// A mill with nine pieces (p1 undated), a barn that belongs to the mill, a shed of the mill
// that sits in another sector, a path with a planned date, and a second sector "home" with
// nothing of its own but the shed.
MapGraph village() {
  MapGraph g;
  g.nodes.push_back({ProductNode{"product", "Life"}});
  g.nodes.push_back({place("mill", "work", "2024-01-01")});
  // Added from p9 down to p1, so the ascending order the tests expect can only come from sorting.
  // p2 to p9 start on 2025-02-01 to 2025-09-01.
  for (int i = 9; i >= 1; --i)
    g.nodes.push_back(
        {asset(fmt::format("p{}", i), "work",
               i == 1 ? std::nullopt : std::optional(fmt::format("2025-0{}-01", i)), "a:mill")});
  // Dated 2023-05-01, the barn comes before the mill at the top level, and between the undated p1
  // and p2 among the mill's pieces.
  g.nodes.push_back({place("barn", "work", "2023-05-01", "a:mill")});
  g.nodes.push_back({asset("shed", "home", "2025-01-01", "a:mill")});
  auto path = asset("path", "work", std::nullopt);
  // The planned date is what puts the path after the mill; with no date at all it would sort
  // first, as p1 does.
  path.planned = "2026-02-01";
  g.nodes.push_back({path});
  return g;
}

using Shown = std::map<std::string, std::vector<std::string>, std::less<>>;
using Rows = std::vector<LifeRow>;

// The numbers are given in the order the rows are expected.
Rows piece_rows(std::initializer_list<int> numbers) {
  Rows rows;
  for (int i : numbers) rows.emplace_back(AssetRow{fmt::format("a:p{}", i), true});
  return rows;
}

Rows concat(std::initializer_list<Rows> parts) {
  Rows out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(LifeRows, PlacesListTheirShownPiecesAndFoldTheRest) {
  const MapGraph g = village();
  const NodeTable table = node_table(g);
  // The list is out of order on purpose: it decides which pieces are shown, while their dates
  // decide the order, giving 1, 3, 5, 9.
  const Shown four{{"a:mill", {"a:p9", "a:p3", "a:p1", "a:p5"}}};
  // The barn is a place of its own and also one of the mill's pieces.
  const Rows head{SectorHeader{"work"}, AssetRow{"a:barn", false}};
  const Rows barn_again{AssetRow{"a:barn", true}};
  const Rows mill{AssetRow{"a:mill", false}};
  // The shed belongs to the mill but sits in "home", so it is a plain asset there and is missing
  // from the mill's pieces and from its quiet count.
  const Rows tail{AssetRow{"a:path", false}, SectorHeader{"home"}, AssetRow{"a:shed", false}};
  const struct {
    const char* name;
    Shown shown;
    IdSet expanded;
    // The mill has ten pieces in its sector, p1 to p9 and the barn. Four are shown, so the quiet
    // row counts six. Expanding compares whole ids, which is why "mill" without its prefix changes
    // nothing.
    Rows rows;
  } cases[] = {
      {"four of nine shown",
       four,
       {},
       concat({head, mill, piece_rows({1, 3, 5, 9}), {QuietRow{"a:mill", 6}}, tail})},
      {"expanded by its whole id",
       four,
       {"a:mill"},
       concat({head, mill, piece_rows({1}), barn_again, piece_rows({2, 3, 4, 5, 6, 7, 8, 9}), tail})},
      {"expanded by its slug only",
       four,
       {"mill"},
       concat({head, mill, piece_rows({1, 3, 5, 9}), {QuietRow{"a:mill", 6}}, tail})},
      {"no list from the layout",
       {},
       {},
       concat({head, mill, piece_rows({1}), barn_again, piece_rows({2, 3, 4, 5, 6, 7, 8, 9}), tail})},
  };
  // "away" has no assets and must not leave a heading behind.
  for (const auto& c : cases)
    EXPECT_EQ(life_rows(table, {"work", "away", "home"}, c.shown, c.expanded, {}), c.rows) << c.name;
}

TEST(LifeRows, CountedPiecesAndPeopleFollow) {
  MapGraph g = village();
  // Only the 240 photos may give a row: the barn's count is zero, the second mill entry comes
  // after the first match, and the shed is neither a place nor in the sector asked for.
  g.places_collapsed = {{"a:barn", Count::exact(0), "photos", {}},
                        {"a:mill", Count::exact(240), "photos", {}},
                        {"a:mill", Count::exact(7), "late", {}},
                        {"a:shed", Count::unknown(), "", {}}};
  const NodeTable table = node_table(g);
  // The parties are passed with "p:bo" first to show that their order is kept and not sorted.
  const Rows rows = life_rows(table, {"work"}, {}, {}, {"p:bo", "p:ana"});
  const Rows expected = concat({{SectorHeader{"work"}, AssetRow{"a:barn", false}, AssetRow{"a:mill", false}},
                                piece_rows({1}),
                                {AssetRow{"a:barn", true}},
                                piece_rows({2, 3, 4, 5, 6, 7, 8, 9}),
                                {CountedRow{"a:mill", "photos", 240}, AssetRow{"a:path", false},
                                 PeopleHeader{}, PartyRow{"p:bo"}, PartyRow{"p:ana"}}});
  EXPECT_EQ(rows, expected);

  g.places_collapsed = {{"a:mill", Count::at_least(12), "", {}}};
  // An empty list is not a missing one: all ten pieces are folded. A lower bound of 12 is shown as
  // plain 12.
  const Rows lower = life_rows(node_table(g), {"work"}, {{"a:mill", {}}}, {}, {});
  // The path is the last row, so the mill's counted row is second from the end, with the quiet row
  // just before it.
  EXPECT_EQ(lower[lower.size() - 2], (LifeRow{CountedRow{"a:mill", "", 12}}));
  EXPECT_EQ(lower[lower.size() - 3], (LifeRow{QuietRow{"a:mill", 10}}));
  EXPECT_TRUE(life_rows(node_table(g), {}, {}, {}, {}).empty());
}

// The id is built before the slug is moved away; the other way round it could lose its slug.
PartyNode party(std::string slug, std::vector<PartyEvent> events) {
  PartyNode p;
  p.id = "p:" + slug;
  p.slug = std::move(slug);
  p.events = std::move(events);
  return p;
}

TEST(LifeRows, TouchesComeFromEventsThenNewDatedPartyEdgesSortedByDateAndParty) {
  MapGraph g;
  // cy is listed before ana, so their shared date of 2025-03-01 shows that the party breaks the
  // tie. cy's barn event and ana's event without a place must both stay out.
  g.nodes = {{party("cy", {{"2025-03-01", "met", "tea", "mill", {}}, {"2025-01-01", "met", "", "barn", {}}})},
             {party("ana", {{"2025-03-01", "visited", "", "mill", {}},
                            {"2025-02-01", "wrote", "", std::nullopt, {}}})},
             {asset("mill", "work", "2024-01-01")}};
  g.edges = {touched("p:cy", "a:mill", "2025-03-01", "again"),        // same party and date as an event
             touched("p:ana", "a:mill", "2024-12-24", "gift"),        // new
             touched("p:ana", "a:mill", "2024-12-24", "gift twice"),  // same as the edge before
             touched("c:work-friends", "a:mill", "2024-11-01", ""),   // not a party
             touched("p:bo", "a:mill", std::nullopt, "undated"),
             touched("p:bo", "a:barn", "2024-10-01", "elsewhere")};
  // cy keeps "tea" from the event over "again" from the edge, and ana keeps "gift", the first of
  // two equal edges. An event's empty text stays an empty string.
  const std::vector<AssetTouch> expected{
      {"p:ana", "2024-12-24", "gift"}, {"p:ana", "2025-03-01", ""}, {"p:cy", "2025-03-01", "tea"}};
  EXPECT_EQ(asset_touches(node_table(g), "a:mill"), expected);
}

}  // namespace life_rows_test
}  // namespace tavrin::decisions
