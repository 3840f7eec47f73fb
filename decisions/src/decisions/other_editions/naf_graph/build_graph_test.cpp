/*
 * Tests build_graph on small analyses made in memory, and the word and id helpers it relies on.
 * Most tests start from growth_analysis(), add records through the helpers below, build a graph
 * for a fixed window and look at nodes by id and at edges as short texts. The tables hold the edge
 * cases of the window: records before, inside and after it. Edge and cluster lists are compared in
 * order, so the order in which the builder writes them is part of what is tested.
 */
#include "decisions/other_editions/naf_graph/build_graph.h"

#include <gtest/gtest.h>

#include "decisions/other_editions/naf_graph/graph_words.h"
#include "decisions/other_editions/naf_records/map_screen_test_support.h"

namespace tavrin::decisions {
namespace {

using namespace screen_tests;

LogLine via_log(std::string date, std::string event, std::string via) {
  LogLine line = log(std::move(date), std::move(event));
  line.via = std::move(via);
  return line;
}

// Adds a place of type "site" in the organic sector, which becomes a node even with an empty log.
// The reference points into a.assets, and the next add_asset may move that vector's elements, so
// finish with one record before adding another.
AssetRecord& add_asset(MapAnalysis& a, std::string slug, std::vector<LogLine> lines = {}) {
  AssetRecord asset;
  asset.slug = slug;
  asset.name = "Name of " + slug;
  asset.kind = "place";
  asset.type = "site";
  asset.sector = "organic";
  asset.log = std::move(lines);
  a.assets.push_back(std::move(asset));
  return a.assets.back();
}

// Gives a node only when both its type and its id match, else null. The pointer leads into the
// graph, which must stay alive while it is used.
template <class Node>
const Node* find_node(const MapGraph& g, std::string_view id) {
  for (const GraphNode& node : g.nodes)
    if (const Node* n = std::get_if<Node>(&node.kind); n && n->id == id) return n;
  return nullptr;
}

// Keeps the graph's own edge order, so comparing these texts checks the order as well.
std::vector<std::string> edge_texts(const MapGraph& g) {
  std::vector<std::string> out;
  for (const GraphEdge& e : g.edges) out.push_back(e.kind + " " + e.from + " " + e.to);
  return out;
}

TEST(BuildGraph, AnEmptyMapIsItsProduct) {
  // With no records added, the product node is the whole graph, and the window's two dates come
  // back as given.
  const MapGraph g = build_graph(growth_analysis(), "2025-01-01", "2025-01-05");
  EXPECT_EQ(g.map, "acme");
  EXPECT_EQ(g.from, "2025-01-01");
  EXPECT_EQ(g.to, "2025-01-05");
  ASSERT_EQ(g.nodes.size(), 1u);
  EXPECT_EQ(g.nodes[0], (GraphNode{ProductNode{"product", "Acme"}}));
  EXPECT_TRUE(g.edges.empty());
  EXPECT_TRUE(g.places_collapsed.empty());
  EXPECT_FALSE(g.network_lede || g.lifelines_lede);
}

TEST(BuildGraph, AssetsStartEndAndWhetherTheyAreThereYet) {
  struct Case {
    std::string_view name;
    std::vector<LogLine> log;
    std::optional<std::string> planned;
    bool node;
    std::optional<std::string> start, end;
  };
  // The window ends on 2025-03-01. In "launched then archived" the log is out of order and both
  // 2025-01-08 and 2025-01-10 are start events, so the earlier one has to win. The two cases with
  // a launch on 2025-04-01 differ only in `planned`, which alone decides whether there is a node.
  const Case cases[] = {
      {"no log", {}, std::nullopt, true, std::nullopt, std::nullopt},
      {"ended before its launch",
       {log("2025-01-05", "ended"), log("2025-01-10", "launched")},
       std::nullopt,
       true,
       "2025-01-10",
       std::nullopt},
      {"launched then archived",
       {log("2025-02-01", "archived"), log("2025-01-10", "sent"), log("2025-01-08", "held")},
       std::nullopt,
       true,
       "2025-01-08",
       "2025-02-01"},
      {"ended after the window",
       {log("2025-01-10", "published"), log("2025-04-01", "ended")},
       std::nullopt,
       true,
       "2025-01-10",
       std::nullopt},
      {"launched after the window",
       {log("2025-04-01", "launched")},
       std::nullopt,
       false,
       std::nullopt,
       std::nullopt},
      {"planned, launched after the window",
       {log("2025-04-01", "launched")},
       "2025-04-01",
       true,
       std::nullopt,
       std::nullopt},
      {"a note after the window",
       {log("2025-01-10", "note"), log("2025-04-01", "note")},
       std::nullopt,
       false,
       std::nullopt,
       std::nullopt},
      {"only notes inside", {log("2025-01-10", "note")}, std::nullopt, true, std::nullopt, std::nullopt},
      {"ended without a launch",
       {log("2025-01-10", "ended")},
       std::nullopt,
       true,
       std::nullopt,
       "2025-01-10"},
  };
  for (const Case& c : cases) {
    MapAnalysis a = growth_analysis();
    AssetRecord& asset = add_asset(a, "site", c.log);
    asset.planned = c.planned;
    const MapGraph g = build_graph(a, "2025-01-01", "2025-03-01");
    const AssetNode* node = find_node<AssetNode>(g, "a:site");
    // Stops the test on a mismatch, so past this point a missing node is an expected one and the
    // loop can go on.
    ASSERT_EQ(node != nullptr, c.node) << c.name;
    if (!node) continue;
    EXPECT_EQ(node->start, c.start) << c.name;
    EXPECT_EQ(node->end, c.end) << c.name;
    if (c.start) {
      // A helper line with the same date and no event supplies the expected source, which relies
      // on log() not letting the event affect the source.
      EXPECT_EQ(node->source, log(*c.start, "").source) << c.name;
    } else {
      EXPECT_EQ(node->source, std::nullopt) << c.name;
    }
  }
}

TEST(BuildGraph, AssetNodesCopyTheirRecordAndBorrowTheirPlacesOwner) {
  MapAnalysis a = growth_analysis();
  AssetRecord& home = add_asset(a, "home", {log("2025-01-02", "launched")});
  // Set before the next add_asset, while the reference to this record still holds.
  home.owner = "ana";
  home.url = "https://example.org";
  AssetRecord& post = add_asset(a, "post", {log("2025-01-03", "published")});
  post.kind = "piece";
  post.type = "post";
  // The post has no owner of its own, so it should take "ana" from home.
  post.part_of = "home";
  post.owned = false;
  AssetRecord& lost = add_asset(a, "lost");
  // A place that is not on the map gives neither a part_of on the node nor an edge.
  lost.part_of = "nowhere";
  const MapGraph g = build_graph(a, "2025-01-01", "2025-03-01");

  const AssetNode* p = find_node<AssetNode>(g, "a:post");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->owner, "ana");
  EXPECT_EQ(p->part_of, "a:home");
  EXPECT_EQ(p->kind, "piece");
  EXPECT_EQ(p->asset_type, "post");
  EXPECT_TRUE(p->one_day);
  EXPECT_FALSE(p->owned);
  const AssetNode* h = find_node<AssetNode>(g, "a:home");
  EXPECT_FALSE(h->one_day);
  EXPECT_EQ(h->url, "https://example.org");
  EXPECT_EQ(find_node<AssetNode>(g, "a:lost")->part_of, std::nullopt);
  EXPECT_EQ(edge_texts(g), (std::vector<std::string>{"part_of a:post a:home"}));
}

TEST(BuildGraph, LinksMakeOneEdgePerTargetWithTheLatestCount) {
  MapAnalysis a = growth_analysis();
  add_asset(a, "post");
  add_asset(a, "late", {log("2025-06-01", "launched")});
  AssetRecord& site = add_asset(a, "site");
  // A link gets a window only together with a count; without a count the two date arguments are
  // ignored.
  const auto link = [](std::string target, std::optional<std::uint64_t> n, std::string from, std::string to,
                       std::string ref) {
    AssetLink l;
    l.asset = std::move(target);
    l.followed = n;
    if (n) l.window = DateWindow{std::move(from), std::move(to)};
    l.source = Citation{"said", std::move(ref), std::nullopt};
    return l;
  };
  // For "post", feb beats jan by its later end, feb2 beats feb by 25 to 20 on the same end, low
  // loses with 10, and march ends after the window. "late" launches in June and "ghost" is not on
  // the map, so neither gives an edge. That leaves two edges, with post sorted before product.
  site.links = {link("post", std::nullopt, "", "", "first"),
                link("product", std::nullopt, "", "", "p"),
                link("post", 30, "2025-01-01", "2025-01-31", "jan"),
                link("post", 20, "2025-02-01", "2025-02-28", "feb"),
                link("post", 25, "2025-02-10", "2025-02-28", "feb2"),
                link("post", 10, "2025-02-10", "2025-02-28", "low"),
                link("post", 99, "2025-03-01", "2025-03-31", "march"),
                link("late", 5, "2025-01-01", "2025-01-02", "l"),
                link("ghost", std::nullopt, "", "", "g")};
  const MapGraph g = build_graph(a, "2025-01-01", "2025-03-01");
  ASSERT_EQ(edge_texts(g), (std::vector<std::string>{"links_to a:site a:post", "links_to a:site product"}));
  EXPECT_EQ(g.edges[0].followed, Count::exact(25));
  EXPECT_EQ(g.edges[0].window, "2025-02-10..2025-02-28");
  EXPECT_EQ(g.edges[0].source->reference, "feb2");
  EXPECT_EQ(g.edges[1].followed, std::nullopt);
  EXPECT_EQ(g.edges[1].window, std::nullopt);
  EXPECT_EQ(g.edges[1].source->reference, "p");

  // The one count left closes after the window, so the edge keeps no number and cites the first
  // link. No asset was added since `site` was taken, so the reference still holds.
  site.links = {link("post", std::nullopt, "", "", "first"),
                link("post", 99, "2025-03-01", "2025-03-31", "march")};
  const MapGraph uncounted = build_graph(a, "2025-01-01", "2025-03-01");
  ASSERT_EQ(uncounted.edges.size(), 1u);
  EXPECT_EQ(uncounted.edges[0].followed, std::nullopt);
  EXPECT_EQ(uncounted.edges[0].source->reference, "first");
}

TEST(BuildGraph, PartiesInAndAroundTheWindow) {
  struct Case {
    std::string_view name;
    std::vector<LogLine> log;
    bool node;
    std::vector<std::string> events;  // dates
    std::vector<std::string> edges;
  };
  // The window runs from 2025-01-01 to 2025-03-01. Older lines earn a node but no events or edges,
  // later ones count for nothing, and a `via` that leads to no edge still leaves its event on the
  // node.
  const Case cases[] = {
      {"all after the end", {via_log("2025-04-01", "visited", "home")}, false, {}, {}},
      {"all before the start",
       {via_log("2024-11-01", "visited", "home"), via_log("2024-12-01", "met", "bo")},
       true,
       {},
       {}},
      {"inside, sorted by date",
       {via_log("2025-02-01", "visited", "home"), log("2025-01-05", "met"), log("2025-05-01", "met")},
       true,
       {"2025-01-05", "2025-02-01"},
       {"touched p:ana a:home"}},
      {"via itself", {via_log("2025-02-01", "met", "ana")}, true, {"2025-02-01"}, {}},
      {"via the product", {via_log("2025-02-01", "visited", "product")}, true, {"2025-02-01"}, {}},
      {"via another party",
       {via_log("2025-02-01", "met", "bo")},
       true,
       {"2025-02-01"},
       {"brought p:bo p:ana"}},
      {"via an asset not there yet", {via_log("2025-02-01", "visited", "late")}, true, {"2025-02-01"}, {}},
      {"via nothing on the map", {via_log("2025-02-01", "visited", "ghost")}, true, {"2025-02-01"}, {}},
  };
  for (const Case& c : cases) {
    MapAnalysis a = growth_analysis();
    add_asset(a, "home");
    // The product has an asset record here, so the "via the product" case shows that the slug
    // itself is refused, not that it is missing.
    add_asset(a, "product");
    add_asset(a, "late", {log("2025-06-01", "launched")});
    add_party(a, "ana", c.log);
    // bo's one line comes after the window, so bo has no node, yet ana's line via bo still gives
    // the "brought" edge.
    add_party(a, "bo", {log("2025-06-01", "met")});
    const MapGraph g = build_graph(a, "2025-01-01", "2025-03-01");
    const PartyNode* ana = find_node<PartyNode>(g, "p:ana");
    ASSERT_EQ(ana != nullptr, c.node) << c.name;
    EXPECT_FALSE(find_node<PartyNode>(g, "p:bo")) << c.name;
    EXPECT_EQ(edge_texts(g), c.edges) << c.name;
    if (!ana) continue;
    std::vector<std::string> dates;
    for (const PartyEvent& e : ana->events) dates.push_back(e.date);
    EXPECT_EQ(dates, c.events) << c.name;
  }
}

TEST(BuildGraph, APartysNodeReadsItsWhoItsDealsAndItsOrganisation) {
  MapAnalysis a = growth_analysis();
  add_who(a, "acme-co");
  add_who(a, "ana", "acme-co");
  add_party(a, "ana", {log("2025-02-10", "signed_up"), log("2025-03-20", "met")});
  PartyRecord& firm = add_party(a, "firm");
  // The party's slug and its who differ here, so the test can tell the account, which is the slug
  // "firm", from the name, which comes from the who entry.
  firm.who = "acme-co";
  // Both parties share the deal. Its first line lies before the window, its second inside.
  add_deal(a, "pilot", {"ana", "firm"}, "open",
           {log("2024-12-20", "met"), via_log("2025-02-20", "met", "firm")});
  const MapGraph g = build_graph(a, "2025-01-01", "2025-03-01");
  const PartyNode* ana = find_node<PartyNode>(g, "p:ana");
  ASSERT_TRUE(ana);
  EXPECT_EQ(ana->name, "Name of ana");
  EXPECT_EQ(ana->account, "firm");
  // Comes from the deal's first line: touches may lie before the window. The last touch is the
  // deal's second line, because ana's own line of 2025-03-20 is past the end.
  EXPECT_EQ(ana->first_touch, "2024-12-20");
  EXPECT_EQ(ana->last_touch, "2025-02-20");
  EXPECT_EQ(ana->ring, 2u);
  EXPECT_EQ(ana->ring_name, "Engaged");
  // Her sign-up is the one event: the deal's lines are not her own, and the March line is outside
  // the window.
  ASSERT_EQ(ana->events.size(), 1u) << "only its own lines are its events";
  const PartyNode* firm_node = find_node<PartyNode>(g, "p:firm");
  ASSERT_TRUE(firm_node) << "a deal's lines give the party a node";
  EXPECT_EQ(firm_node->name, "Name of acme-co");
  // The deal line via firm is read for both parties. For ana it is an introduction by firm; for
  // firm it names the party itself and gives nothing.
  EXPECT_EQ(edge_texts(g), (std::vector<std::string>{"brought p:firm p:ana"}));
  EXPECT_EQ(g.edges[0].date, "2025-02-20");
  EXPECT_EQ(g.edges[0].event, "met");
  EXPECT_EQ(g.edges[0].what, "x");
}

TEST(BuildGraph, ClustersKeepTheLatestTallyUpToTheEnd) {
  // Sector and ring are the same for each tally, so the cases differ by date, count, what is
  // counted and via.
  const auto tally = [](std::string date, std::uint64_t count, std::string what,
                        std::optional<std::string> via = std::nullopt) {
    return Tally{
        std::move(date), "organic", 1, count, std::move(what), std::move(via), Citation{"said", "Bo", {}}, 0};
  };
  struct Case {
    std::string to;
    std::vector<Tally> tallies;
    std::vector<std::string> ids;
    std::vector<Count> counts;
    std::vector<std::string> edges;
  };
  // The first two cases share their tallies and move only the end: on 2025-03-15 the April count
  // of 20 is not seen yet. In the last case the two "Blog Readers!" tallies differ by via alone,
  // so they stay two clusters with one base id, and the one without a via sorts first and keeps
  // the plain id. The tally via the product makes a cluster but no edge.
  const Case cases[] = {
      {"2025-03-15",
       {tally("2025-03-01", 10, "readers"), tally("2025-04-01", 20, "readers")},
       {"c:organic-Touched-readers"},
       {Count::exact(10)},
       {}},
      {"2025-05-01",
       {tally("2025-03-01", 10, "readers"), tally("2025-04-01", 20, "readers")},
       {"c:organic-Touched-readers"},
       {Count::exact(20)},
       {}},
      {"2025-05-01",
       {tally("2025-03-01", 10, "readers"), tally("2025-03-01", 7, "readers")},
       {"c:organic-Touched-readers"},
       {Count::exact(7)},
       {}},
      {"2025-02-01", {tally("2025-03-01", 10, "readers")}, {}, {}, {}},
      {"2025-05-01",
       {tally("2025-03-01", 10, "Blog Readers!"), tally("2025-03-01", 4, "Blog Readers!", "home"),
        tally("2025-03-01", 5, "blog readers", "product")},
       {"c:organic-Touched-Blog-Readers", "c:organic-Touched-Blog-Readers-2",
        "c:organic-Touched-blog-readers"},
       {Count::exact(10), Count::exact(4), Count::exact(5)},
       {"touched c:organic-Touched-Blog-Readers-2 a:home"}},
  };
  for (const Case& c : cases) {
    MapAnalysis a = growth_analysis();
    add_asset(a, "home");
    add_asset(a, "product");
    a.tallies = c.tallies;
    const MapGraph g = build_graph(a, "2025-01-01", c.to);
    std::vector<std::string> got;
    std::vector<Count> counts;
    for (const GraphNode& node : g.nodes)
      if (const auto* cluster = std::get_if<ClusterNode>(&node.kind)) {
        got.push_back(cluster->id);
        counts.push_back(cluster->count);
        EXPECT_EQ(cluster->ring_name, "Touched");
        EXPECT_EQ(cluster->sector, "organic");
      }
    EXPECT_EQ(got, c.ids) << c.to;
    EXPECT_EQ(counts, c.counts) << c.to;
    EXPECT_EQ(edge_texts(g), c.edges) << c.to;
  }
}

TEST(BuildGraph, SignUpsPerWeekFromMonday) {
  MapAnalysis growth = growth_analysis();
  // The window from Wednesday to the second Tuesday after it touches three weeks, named by their
  // Mondays. No source watches any ring yet, so zero sign-ups seen reads as unknown, not as 0.
  EXPECT_EQ(build_graph(growth, "2025-01-01", "2025-01-14").signups_per_week,
            (std::vector<WeekCount>{{"2024-12-30", Count::unknown()},
                                    {"2025-01-06", Count::unknown()},
                                    {"2025-01-13", Count::unknown()}}));
  MapAnalysis life = growth;
  life.map_file.rings = scheme_rings(life_map_scheme());
  // With the life map's rings there are no sign-ups to count, and the list is empty instead of
  // holding unknown weeks.
  EXPECT_TRUE(build_graph(life, "2025-01-01", "2025-01-14").signups_per_week.empty());

  // Organic's sources watch the sign-up ring; audience's do not.
  growth.map_file.sources = {{"organic", "url: site", {0, 1, 2}}, {"audience", "mail: replies", {1}}};
  // ana alone falls in the first week. The second has ana on the 7th and bo on the 8th, which
  // makes 2; cy's sector is not in the scheme and is left out. bo's sign-up on the 15th is after
  // the end, so the third week has none and stays unknown.
  add_party(growth, "ana", {log("2025-01-02", "signed_up"), log("2025-01-07", "signed_up")}, "organic");
  add_party(growth, "bo", {log("2025-01-08", "signed_up"), log("2025-01-15", "signed_up")}, "audience");
  add_party(growth, "cy", {log("2025-01-09", "signed_up")}, "unknown");
  EXPECT_EQ(build_graph(growth, "2025-01-01", "2025-01-14").signups_per_week,
            (std::vector<WeekCount>{{"2024-12-30", Count::at_least(1)},
                                    {"2025-01-06", Count::at_least(2)},
                                    {"2025-01-13", Count::unknown()}}));
  // Now each sector of the scheme has a source for the sign-up ring, so the same sums become
  // exact.
  for (std::string_view sector : growth_map_scheme().sectors)
    growth.map_file.sources.push_back({std::string(sector), "crm: all", {2}});
  // The later end lets in bo's sign-up of the 15th. It is itself a Monday, so its week is listed
  // too, with an exact 0.
  EXPECT_EQ(build_graph(growth, "2025-01-01", "2025-01-20").signups_per_week,
            (std::vector<WeekCount>{{"2024-12-30", Count::exact(1)},
                                    {"2025-01-06", Count::exact(2)},
                                    {"2025-01-13", Count::exact(1)},
                                    {"2025-01-20", Count::exact(0)}}));
}

TEST(BuildGraph, CollapsedPlacesLedesAndProblems) {
  MapAnalysis a = growth_analysis();
  AssetRecord& blog = add_asset(a, "blog");
  blog.pieces = PiecesCount{12, "posts", Citation{"url", "blog", "2025-01-01"}, 7};
  // Launched after the window, so it is no node and its pieces must not be listed either.
  AssetRecord& later = add_asset(a, "later", {log("2025-06-01", "launched")});
  later.pieces = PiecesCount{3, "posts", Citation{"url", "later", std::nullopt}, 7};
  // Only the network lede is set, which shows that the two ledes are filled independently.
  a.map_file.view_ledes["network"] = Lede{"2025-01-02", "Ana brought two"};
  a.problems = {{"Notes/x.md", 3, "odd"}};
  const MapGraph g = build_graph(a, "2025-01-01", "2025-03-01");
  EXPECT_EQ(g.places_collapsed, (std::vector<CollapsedPlace>{{"a:blog", Count::exact(12), "posts",
                                                              Citation{"url", "blog", "2025-01-01"}}}));
  EXPECT_EQ(g.network_lede, (Lede{"2025-01-02", "Ana brought two"}));
  EXPECT_EQ(g.lifelines_lede, std::nullopt);
  EXPECT_EQ(g.problems, a.problems);
}

TEST(GraphWords, AssetEventsMapEntriesAndIdParts) {
  for (std::string_view word :
       {"sent", "held", "note", "edited", "ended", "launched", "archived", "published"})
    EXPECT_TRUE(is_asset_event_word(word)) << word;
  for (std::string_view word : {"", "Sent", "met", "signed_up", "published "})
    EXPECT_FALSE(is_asset_event_word(word));

  using Entry = std::optional<std::pair<std::string, std::string>>;
  // An entry needs exactly one folder between the root and map.md, and that folder's name becomes
  // the map's name. Deeper paths, a root that merely shares its first letters and a longer file
  // name give nothing.
  const std::pair<std::string_view, Entry> paths[] = {
      {"Notes/brimlo/maps/acme/map.md", Entry{{"acme", "t"}}},
      {"Notes/brimlo/maps/acme/x/map.md", std::nullopt},
      {"Notes/brimlo/mapsacme/map.md", std::nullopt},
      {"Notes/brimlo/maps/map.md", std::nullopt},
      {"Notes/brimlo/maps/acme/map.mdx", std::nullopt},
      {"Other/acme/map.md", std::nullopt},
  };
  for (const auto& [path, entry] : paths)
    EXPECT_EQ(map_entry_from_path("Notes/brimlo/maps", path, "t"), entry) << path;

  // A run of characters other than ASCII letters and digits becomes one hyphen, and hyphens at
  // either end go. In "Café 2" the é and the space form one run, which gives "Caf-2"; text with
  // nothing to keep gives an empty part.
  const std::pair<std::string_view, std::string_view> parts[] = {
      {"Blog Readers!", "Blog-Readers"}, {"--a__b--", "a-b"}, {"Café 2", "Caf-2"}, {"", ""}, {"???", ""}};
  for (const auto& [text, part] : parts) EXPECT_EQ(slugify_id_part(text), part) << text;
}

}  // namespace
}  // namespace tavrin::decisions
