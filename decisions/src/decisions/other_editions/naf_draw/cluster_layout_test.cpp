/*
 * Lays out small graphs and compares positions, rings and label anchors with values worked out by
 * hand from the wedge arithmetic. Builders make nodes with few fields set, and run turns a graph
 * into a node table and lays it out with English words, by default without owners, selection,
 * focus or archived assets. The crowding tests depend on the exact label widths and on the order
 * of candidates, so a change to either can move their expected spots. Helpers such as piece_cap
 * and node_sector are also called directly.
 */
#include "decisions/other_editions/naf_draw/cluster_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "decisions/i18n/drawing_words.h"
#include "decisions/other_editions/life_records/scheme_words.h"

namespace tavrin::decisions {
namespace cluster_layout_test {

// The id is the slug behind "a:", so `part_of` must be given as an id such as "a:home", not as a
// bare slug.
AssetNode asset(std::string slug, std::string sector, std::string kind = "page",
                std::optional<std::string> part_of = std::nullopt,
                std::optional<std::string> start = std::nullopt) {
  AssetNode a;
  a.id = "a:" + slug;
  a.slug = slug;
  a.name = slug;
  a.kind = std::move(kind);
  a.sector = std::move(sector);
  a.part_of = std::move(part_of);
  a.start = std::move(start);
  a.owned = true;
  return a;
}

PartyNode party(std::string id, std::string sector) {
  PartyNode p;
  p.id = std::move(id);
  // The slug is the id without its two-character prefix; the guard keeps substr from throwing on a
  // shorter id.
  p.slug = p.id.size() > 2 ? p.id.substr(2) : "";
  p.name = p.slug;
  p.sector = std::move(sector);
  return p;
}

ClusterNode cluster(std::string id, std::string sector, std::string name = "readers") {
  return ClusterNode{std::move(id), std::move(name), std::move(sector), 2,
                     "Friends",     Count::exact(5), "2025-01-01",      {}};
}

MapGraph graph_of(std::vector<GraphNode> nodes) {
  MapGraph g;
  g.to = "2025-06-30";
  g.nodes.push_back({ProductNode{"product", "Life"}});
  for (auto& n : nodes) g.nodes.push_back(std::move(n));
  return g;
}

DrawingWords words() {
  DrawingWords w = english_drawing_words(SchemeWords{});
  return w;
}

// The node table lives only for this call. The result can outlast it because ClusterLayout holds
// strings of its own.
ClusterLayout run(const MapGraph& g, std::vector<std::string> sectors, std::vector<std::string> owners = {},
                  std::optional<IdSet> selected = std::nullopt, IdSet focus = {}, bool archived = false) {
  return layout_clusters(node_table(g), sectors, owners, selected, focus, archived, words());
}

// The id must have a position; tests of absence ask `positions` itself.
double angle_of(const ClusterLayout& l, std::string_view id) {
  return l.positions.find(id)->second.angle;
}

TEST(ClusterLayout, WithoutSectorsOnlyTheProductStands) {
  // With no wedge to belong to, neither the place nor the cluster gets a position, while the
  // product is placed regardless.
  const auto g = graph_of({{asset("home", "work", "place")}, {cluster("c:x", "work")}});
  const auto l = run(g, {});
  ASSERT_EQ(l.positions.size(), 1u);
  EXPECT_EQ(l.positions.begin()->first, "product");
  EXPECT_EQ(l.positions.begin()->second.x, 0);
  EXPECT_TRUE(l.label_anchors.empty());
  EXPECT_TRUE(l.more_markers.empty());
  EXPECT_TRUE(l.shown_pieces.empty());
}

TEST(ClusterLayout, FiveSectorsShareTheRingFromEleven) {
  const std::vector<std::string> sectors{"s0", "s1", "s2", "s3", "s4"};
  std::vector<GraphNode> nodes;
  for (const auto& s : sectors) nodes.push_back({asset("x" + s, s)});
  const auto l = run(graph_of(nodes), sectors);
  // Each start is 11 plus a multiple of 338 / 5 = 67.6; the 33.8 added below is half a wedge.
  const double starts[] = {11, 78.6, 146.2, 213.8, 281.4};
  for (std::size_t i = 0; i < 5; ++i) {
    // One top-level asset owns the whole wedge and stands at its middle on the inner asset ring.
    EXPECT_NEAR(angle_of(l, "a:x" + sectors[i]), starts[i] + 33.8, 1e-9) << i;
    const auto& p = l.positions.at("a:x" + sectors[i]);
    EXPECT_NEAR(std::hypot(p.x, p.y), 245, 1e-9);
  }
}

TEST(ClusterLayout, PieceCapFollowsTheSlot) {
  // For 67.6 degrees the rings hold 6 + 7 = 13 pieces. For 22.5 they hold 2 + 2, and for 10 they
  // hold 0 + 1, which is raised to 4.
  const std::pair<double, std::size_t> cases[] = {{67.6, 13}, {10, 4}, {20, 4}, {22.5, 4}, {30, 5}};
  for (const auto& [slot, cap] : cases) EXPECT_EQ(piece_cap(slot), cap) << slot;
}

TEST(ClusterLayout, OneSectorLabelStandsStraightDown) {
  const auto l = run(graph_of({}), {"work"});
  // The middle of the single sector is 11 + 169 = 180 degrees, so x vanishes up to rounding and
  // the label is centred.
  const auto& a = l.label_anchors.at("sector:work");
  EXPECT_NEAR(a.x, 0, 1e-9);
  EXPECT_NEAR(a.y, 432, 1e-9);
  EXPECT_EQ(a.anchor, TextAnchor::middle);
}

TEST(ClusterLayout, TeamSplitsIntoOneWedgePerOwner) {
  auto mine = asset("b-page", "team");
  mine.owner = "B";
  auto other = asset("c-page", "team");
  other.owner = "C";
  const auto g = graph_of(
      {{mine}, {other}, {asset("none", "team")}, {cluster("c:t1", "team")}, {cluster("c:t2", "team")}});
  const auto l = run(g, {"team"}, {"A", "B"});
  // A's wedge runs 11-180, B's 180-349.
  EXPECT_NEAR(angle_of(l, "a:b-page"), 180 + 84.5, 1e-9);
  // C has no wedge and "none" has no owner, so both fall back to A's wedge, the first of the slug.
  // They share it in two slots, hence the range instead of an exact angle.
  EXPECT_GT(angle_of(l, "a:c-page"), 11);
  EXPECT_LT(angle_of(l, "a:c-page"), 180);
  EXPECT_LT(angle_of(l, "a:none"), 180);
  // Both clusters stand in A's wedge, at a quarter and three quarters of its 169 degrees.
  EXPECT_NEAR(angle_of(l, "c:t1"), 11 + 169 * 0.25, 1e-9);
  EXPECT_NEAR(angle_of(l, "c:t2"), 11 + 169 * 0.75, 1e-9);
  // The split gives two wedges but a single label.
  EXPECT_EQ(l.label_anchors.count("sector:team"), 1u);
  // Without owners "team" is an ordinary sector.
  const auto plain = run(g, {"team"});
  // The quarter is now taken of the undivided 338 degrees.
  EXPECT_NEAR(angle_of(plain, "c:t1"), 11 + 338 * 0.25, 1e-9);
}

// `count` may be at most 10: the digit is appended to "2025-01-1", giving the 10th to the 19th.
// Ids and dates then sort alike, which the order checks below rely on.
std::vector<GraphNode> place_with_pieces(int count, std::string sector = "s0") {
  std::vector<GraphNode> nodes{{asset("home", sector, "place")}};
  for (int i = 0; i < count; ++i)
    nodes.push_back(
        {asset("p" + std::to_string(i), sector, "page", "a:home", "2025-01-1" + std::to_string(i))});
  return nodes;
}

std::vector<std::string> twenty_sectors() {
  std::vector<std::string> s;
  for (int i = 0; i < 20; ++i) s.push_back("s" + std::to_string(i));
  return s;
}

TEST(ClusterLayout, PiecesBeyondTheCapFoldIntoAMarker) {
  // Twenty sectors give a 16.9-degree slot, cap 4.
  const auto l = run(graph_of(place_with_pieces(10)), twenty_sectors());
  const auto& shown = l.shown_pieces.at("a:home");
  ASSERT_EQ(shown.size(), 4u);
  // The pieces are chosen by latest date but listed by earliest, so the ids come out ascending.
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  ASSERT_EQ(l.more_markers.size(), 1u);
  const auto& m = l.more_markers[0];
  EXPECT_EQ(m.key, "a:home");
  // Ten pieces less the four shown.
  EXPECT_EQ(m.count, 6u);
  // Four pieces and the marker share the slot, and the marker's middle lies 4.5 shares in. Four is
  // even, so it stands on the ring at 245.
  const double sub = 16.9 / 5;
  const double rad = (11 + 4.5 * sub) * std::numbers::pi / 180;
  EXPECT_NEAR(m.x, 245 * std::sin(rad), 1e-9);
  EXPECT_NEAR(m.y, -245 * std::cos(rad), 1e-9);
  EXPECT_TRUE(l.label_anchors.contains("more:a:home"));
  // The four latest pieces are shown, alternating 245 and 285 by weight (all equal, so by id).
  EXPECT_EQ(shown, (std::vector<std::string>{"a:p6", "a:p7", "a:p8", "a:p9"}));
  EXPECT_NEAR(std::hypot(l.positions.at("a:p6").x, l.positions.at("a:p6").y), 245, 1e-9);
  EXPECT_NEAR(std::hypot(l.positions.at("a:p7").x, l.positions.at("a:p7").y), 285, 1e-9);
  // The label of p8 sits where the marker's label would go below, so it goes above untested.
  const auto& a = l.label_anchors.at("more:a:home");
  EXPECT_NEAR(a.x, m.x, 1e-9);
  EXPECT_NEAR(a.y, m.y - 30, 1e-9);
}

TEST(ClusterLayout, FocusedPiecesAreAllShownAndTheRestFillToTheCap) {
  IdSet focus;
  // Focuses the six earliest pieces, which the date rule would otherwise pass over in favour of
  // later ones. Six already exceed the cap of 4, so p6 to p9 are left for the marker.
  for (int i = 0; i < 6; ++i) focus.insert("a:p" + std::to_string(i));
  const auto l = run(graph_of(place_with_pieces(10)), twenty_sectors(), {}, std::nullopt, focus);
  const auto& shown = l.shown_pieces.at("a:home");
  EXPECT_EQ(shown, (std::vector<std::string>{"a:p0", "a:p1", "a:p2", "a:p3", "a:p4", "a:p5"}));
  EXPECT_EQ(l.more_markers.at(0).count, 4u);
}

TEST(ClusterLayout, CollapsedEntriesGiveAMarkerEvenWhenEveryPieceIsShown) {
  // Both pieces fit in the one wide sector, so the count comes from the collapsed entry alone. A
  // count of zero or unknown still yields a marker showing 0.
  const std::pair<Count, std::uint64_t> cases[] = {
      {Count::exact(12), 12}, {Count::exact(0), 0}, {Count::at_least(3), 3}, {Count::unknown(), 0}};
  for (const auto& [pieces, expected] : cases) {
    auto g = graph_of(place_with_pieces(2));
    g.places_collapsed.push_back({"a:home", pieces, "issues", {}});
    const auto l = run(g, {"s0"});
    EXPECT_EQ(l.shown_pieces.at("a:home").size(), 2u);
    ASSERT_EQ(l.more_markers.size(), 1u);
    EXPECT_EQ(l.more_markers[0].count, expected);
  }
  // Without a collapsed entry and with nothing left over there is no marker.
  EXPECT_TRUE(run(graph_of(place_with_pieces(2)), {"s0"}).more_markers.empty());
}

TEST(ClusterLayout, SelectedPartiesStandByTheirHash) {
  // The fraction is 0.1 + 0.8 × (hash mod 1000) / 1000; for "p:a" the remainder is 498, giving
  // 0.4984.
  const std::pair<std::string, double> cases[] = {{"p:a", 0.4984}, {"", 0.3088}};
  for (const auto& [id, f] : cases) {
    const auto l = run(graph_of({{party(id, "s0")}, {party("p:other", "s1")}}),
                       {"s0", "s1", "s2", "s3", "s4"}, {}, IdSet{id});
    const auto& p = l.positions.at(id);
    EXPECT_NEAR(p.angle, 11 + 67.6 * f, 1e-9) << id;
    EXPECT_NEAR(std::hypot(p.x, p.y), 372, 1e-9);
    // Present in the graph and in a listed sector, but not selected.
    EXPECT_FALSE(l.positions.contains("p:other"));
    // The first wedge lies right of the centre, so the label starts beside the point.
    EXPECT_EQ(l.label_anchors.at(id).anchor, TextAnchor::start);
  }
  // The same position as a plain number: 11 + 67.6 × 0.4984 is about 44.69.
  EXPECT_NEAR(run(graph_of({{party("p:a", "s0")}}), {"s0", "s1", "s2", "s3", "s4"}, {}, IdSet{"p:a"})
                  .positions.at("p:a")
                  .angle,
              44.69, 0.005);
}

TEST(ClusterLayout, ASectorListedTwiceGetsTwoWedgesAndClustersInTheFirst) {
  const auto g = graph_of({{cluster("c:a", "s")}});
  const auto l = run(g, {"s", "t", "s"});
  // Three listings give three wedges of about 112.67 degrees, although two of them share a slug.
  const double step = 338.0 / 3;
  EXPECT_NEAR(angle_of(l, "c:a"), 11 + step / 2, 1e-9);
  // The label keeps the second listing: angle 11 + 2.5 steps, left of centre.
  const auto& a = l.label_anchors.at("sector:s");
  // Both listings write the key "sector:s", and the later write stands.
  EXPECT_NEAR(a.x, 432 * std::sin((11 + 2.5 * step) * std::numbers::pi / 180), 1e-9);
  EXPECT_EQ(a.anchor, TextAnchor::end);
}

TEST(ClusterLayout, APieceOfAnotherSectorsPlaceIsTopLevel) {
  const auto g = graph_of({{asset("home", "s0", "place")}, {asset("post", "s1", "page", "a:home")}});
  const auto l = run(g, {"s0", "s1"});
  // Its place isn't among the members of s1, so the post has the wedge from 180 to 349 to itself
  // and stands in the middle, at 264.5.
  EXPECT_NEAR(angle_of(l, "a:post"), 11 + 169 + 84.5, 1e-9);
  // The place has an entry in shown_pieces even though no piece is shown beside it.
  EXPECT_FALSE(l.shown_pieces.at("a:home").size());
}

TEST(ClusterLayout, ArchivedAssetsNeedTheSwitchOneDayOrFocus) {
  auto ended = asset("old", "s0");
  ended.end = "2025-02-01";
  auto post = asset("post", "s0", "post");
  post.end = "2025-02-01";
  post.one_day = true;
  const auto g = graph_of({{ended}, {post}});
  // Both assets have an end; only the one marked one_day stays without further help.
  EXPECT_FALSE(run(g, {"s0"}).positions.contains("a:old"));
  EXPECT_TRUE(run(g, {"s0"}).positions.contains("a:post"));
  // Here focus alone brings the ended asset back, and in the next check the switch alone does.
  EXPECT_TRUE(run(g, {"s0"}, {}, std::nullopt, {"a:old"}).positions.contains("a:old"));
  EXPECT_TRUE(run(g, {"s0"}, {}, std::nullopt, {}, true).positions.contains("a:old"));
}

TEST(ClusterLayout, AClusterLabelBlockedOutsideAndBesideGoesBelow) {
  // Two sectors: the first's label starts at x = 430 beside the cluster's outside and beside
  // places; a 30-character name reaches into it.
  const auto g = graph_of({{cluster("c:a", "s0", std::string(30, 'n'))}});
  // The cluster stands at 95.5 degrees, about x = 338. Its name is 30 × 5.7 = 171 units wide, so
  // centred below it ends near 424, short of the sector label at 430. That box begins exactly
  // where the cluster's own box ends, 17 under the centre, which counts as free because overlaps
  // is strict.
  const auto l = run(g, {"s0", "s1"});
  const auto& p = l.positions.at("c:a");
  const auto& a = l.label_anchors.at("c:a");
  EXPECT_NEAR(a.x, p.x, 1e-9);
  EXPECT_NEAR(a.y, p.y + 24, 1e-9);
  EXPECT_EQ(a.anchor, TextAnchor::middle);
  // A short name still meets the cluster's own box outside (the cluster lies sideways), but
  // fits beside it.
  const auto s = run(graph_of({{cluster("c:a", "s0")}}), {"s0", "s1"});
  EXPECT_NEAR(s.label_anchors.at("c:a").x, p.x + 22, 1e-9);
  EXPECT_EQ(s.label_anchors.at("c:a").anchor, TextAnchor::start);
  // Straight down the outside place is free.
  const auto down = run(graph_of({{cluster("c:a", "s0")}}), {"s0"});
  // The outside point lies at 370 straight down and the anchor 4 above it, hence 366.
  EXPECT_NEAR(down.label_anchors.at("c:a").y, 366, 1e-9);
  EXPECT_EQ(down.label_anchors.at("c:a").anchor, TextAnchor::middle);
}

TEST(ClusterLayout, AnAssetMovesToTheFirstFreeCandidateOrStaysWhenNoneIs) {
  // Five pages side by side in the first of n sectors, alternating 245 and 285; the third one's
  // own spot lies on the first one's label.
  auto third = [](int sectors_count) {
    std::vector<GraphNode> nodes;
    for (int i = 0; i < 5; ++i)
      nodes.push_back(
          {asset("x1" + std::to_string(i), "s0", "page", std::nullopt, "2025-01-1" + std::to_string(i))});
    // More sectors make the wedge narrower and push the five pages closer together.
    std::vector<std::string> sectors;
    for (int i = 0; i < sectors_count; ++i) sectors.push_back("s" + std::to_string(i));
    const auto l = run(graph_of(nodes), sectors);
    const auto& p = l.positions.at("a:x12");
    const auto& a = l.label_anchors.at("a:x12");
    // A page's box reaches 7 units from its centre and the label starts 5 further on, wherever the
    // page ended up.
    EXPECT_NEAR(a.x, p.x + 12, 1e-9);
    EXPECT_EQ(a.anchor, TextAnchor::start);
    return std::pair{std::hypot(p.x, p.y), p.angle};
  };
  // With 20 sectors 263 still meets that label and 281 the second page's; 227 is free.
  const auto [r20, a20] = third(20);
  EXPECT_NEAR(r20, 227, 1e-9);
  // The angle is unchanged because all shifts along the radius are tried before any turn.
  EXPECT_NEAR(a20, 11 + 2.5 * 16.9 / 5, 1e-9);
  // With 40 sectors no radius is free and no turn stays inside the wedge: it keeps its spot.
  const auto [r40, a40] = third(40);
  EXPECT_NEAR(r40, 245, 1e-9);
  // The wedge runs from 11 to 19.45 and the page stands at 15.225. A turn of 4 degrees would reach
  // 19.225 or 11.225, inside the one-degree margin at either edge.
  EXPECT_NEAR(a40, 11 + 2.5 * 8.45 / 5, 1e-9);
}

TEST(NodeSector, PrefersTheOwnersWedge) {
  // The angles are mere fillers; node_sector looks only at slug and owner.
  const std::vector<LayoutSector> sectors{
      {"team", "A", 0, 1}, {"team", "B", 1, 2}, {"work", std::nullopt, 2, 3}};
  NodeView v;
  // Gives the index of the wedge found, or -1 for none, by pointer distance into `sectors`.
  auto at = [&](std::optional<std::string_view> sector, std::optional<std::string_view> owner) {
    v.sector = sector;
    v.owner = owner;
    const auto* s = node_sector(sectors, v);
    return s ? s - sectors.data() : -1;
  };
  EXPECT_EQ(at("team", "B"), 1);
  // No wedge belongs to Z, so the first one of the slug is taken; a node without an owner ends up
  // there too.
  EXPECT_EQ(at("team", "Z"), 0);
  EXPECT_EQ(at("team", std::nullopt), 0);
  // A wedge without an owner accepts a node of any owner.
  EXPECT_EQ(at("work", "A"), 2);
  EXPECT_EQ(at("play", std::nullopt), -1);
  EXPECT_EQ(at(std::nullopt, std::nullopt), -1);
  EXPECT_EQ(node_sector({}, v), nullptr);
}

TEST(NodeSubLabel, WordsThePlannedArchivedAndNotOurs) {
  const auto w = words();
  struct Case {
    std::optional<std::string_view> start, end, planned;
    std::optional<bool> owned, one_day;
    std::string expected;
  };
  // The asset_type "site" takes precedence over the kind "place" throughout. The fourth case
  // differs from the third only in one_day, which drops the archived wording.
  const Case cases[] = {
      {"2025-01-01", std::nullopt, std::nullopt, true, false, "site"},
      {std::nullopt, std::nullopt, "2025-09", true, false, "planned site"},
      {"2025-01-01", "2025-02-01", std::nullopt, true, false, "archived site"},
      {"2025-01-01", "2025-02-01", std::nullopt, true, true, "site"},
      {"2025-01-01", std::nullopt, std::nullopt, false, false, "site · not ours"},
  };
  for (const auto& c : cases) {
    NodeView v;
    v.type = "asset";
    v.kind = "place";
    v.asset_type = "site";
    v.start = c.start;
    v.end = c.end;
    v.planned = c.planned;
    v.owned = c.owned;
    v.one_day = c.one_day;
    EXPECT_EQ(node_sub_label(v, w), c.expected);
  }
  NodeView p;
  p.type = "party";
  // A party without a ring name gets an empty second line.
  EXPECT_EQ(node_sub_label(p, w), "");
  p.ring_name = "Friends";
  EXPECT_EQ(node_sub_label(p, w), "Friends");
  p.type = "cluster";
  EXPECT_EQ(node_sub_label(p, w), w.anonymous);
}

TEST(CutWithEllipsis, CountsCharactersNotBytes) {
  // "Grünwald" has 8 characters in 9 bytes, so a count of bytes would cut it at n = 8. The
  // Japanese text checks the same for characters of three bytes.
  const std::tuple<std::string_view, std::size_t, std::string_view> cases[] = {
      {"Grünwald", 8, "Grünwald"}, {"Grünwald", 4, "Grü…"}, {"日本語テキスト", 3, "日本…"}, {"", 2, ""}};
  for (const auto& [text, n, expected] : cases) EXPECT_EQ(cut_with_ellipsis(text, n), expected) << text;
}

}  // namespace cluster_layout_test
}  // namespace tavrin::decisions
