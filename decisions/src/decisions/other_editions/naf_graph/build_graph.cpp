/*
 * Builds one MapGraph from an analysed map for a window of days. GraphBuilder indexes assets and
 * parties by slug, then build runs its steps in a fixed order: add_assets decides which assets
 * exist by the end of the window and notes them in included_, which the edge, party, cluster and
 * collapsed-place steps read, so it has to come first. The start of the window limits party
 * events, the edges made from them and sign-ups; the end also decides which assets, link counts,
 * parties and tallies are seen. The steps write into g_, which build moves out at the end.
 */
#include "decisions/other_editions/naf_graph/build_graph.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "decisions/other_editions/naf_graph/graph_words.h"
#include "decisions/other_editions/naf_records/map_view.h"
#include "decisions/other_editions/naf_records/naf_date.h"
#include "decisions/other_editions/naf_records/placed_parties.h"
#include "decisions/other_editions/naf_records/ring_placement.h"

namespace tavrin::decisions {
namespace {

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The earliest date on or before `to` of a log line with one of `events`.
std::optional<std::string> earliest(const AssetRecord& asset, std::string_view to,
                                    std::initializer_list<std::string_view> events) {
  std::optional<std::string> found;
  // The log need not be in date order, so each line is looked at. "YYYY-MM-DD" texts sort as their
  // dates do.
  for (const LogLine& line : asset.log)
    if (line.date <= to && is_one_of(line.event, events) && (!found || line.date < *found)) found = line.date;
  return found;
}

// The Monday of the week that holds `day` (day 0, 1970-01-01, was a Thursday).
std::int64_t monday_of(std::int64_t day) {
  // The second remainder keeps days before 1970 in 0..6, since % in C++ can be negative. Day 0
  // gives 3 and so Monday -3; day -4, a Sunday, gives 6 and so Monday -10.
  const std::int64_t since_monday = ((day + 3) % 7 + 7) % 7;
  return day - since_monday;
}

class GraphBuilder {
 public:
  GraphBuilder(const MapAnalysis& analysis, std::string_view from, std::string_view to)
      : a_(analysis), from_(from), to_(to) {
    // emplace keeps the first asset when two share a slug. Keys and pointers refer to the analysis
    // itself, not to copies.
    for (const AssetRecord& asset : a_.assets) asset_by_slug_.emplace(asset.slug, &asset);
    for (const PartyRecord& party : a_.parties) party_slugs_.insert(party.slug);
  }

  MapGraph build() {
    g_.map = a_.map_file.map;
    g_.from = from_;
    g_.to = to_;
    // The product comes first and is there for an empty map too; assets, parties and clusters
    // follow in that order.
    g_.nodes.push_back({ProductNode{"product", a_.map_file.name}});
    add_assets();
    add_asset_edges();
    add_parties();
    add_clusters();
    add_signups();
    // The product's own asset record may report its pieces even when add_assets left it out.
    for (const AssetRecord& asset : a_.assets)
      if (included(asset.slug) || asset.slug == "product")
        if (auto pieces = asset_pieces_node(asset))
          g_.places_collapsed.push_back(
              {pieces->id, Count::exact(pieces->count), pieces->what, pieces->source});
    if (auto it = a_.map_file.view_ledes.find("network"); it != a_.map_file.view_ledes.end())
      g_.network_lede = it->second;
    if (auto it = a_.map_file.view_ledes.find("lifelines"); it != a_.map_file.view_ledes.end())
      g_.lifelines_lede = it->second;
    g_.problems = a_.problems;
    // This empties g_, so a builder serves for one call of build.
    return std::move(g_);
  }

 private:
  bool included(std::string_view slug) const { return included_.contains(slug); }
  // An edge may end on an asset only when it became a node; the product's own slug never does.
  bool asset_target(std::string_view slug) const { return slug != "product" && included(slug); }

  void add_assets() {
    for (const AssetRecord& asset : a_.assets) {
      const auto start = earliest(asset, to_, {"sent", "held", "launched", "published"});
      const bool later_line = std::any_of(asset.log.begin(), asset.log.end(),
                                          [&](const LogLine& line) { return line.date > to_; });
      // Without a start by the end of the window, a later line means the asset is not there yet,
      // unless it is planned. With the end at 2025-03-01, a launch on 2025-04-01 drops it, and so
      // do notes on both sides of the end. An asset with no log, or with nothing but earlier
      // notes, stays and has no start.
      if (!start && later_line && !asset.planned) continue;
      included_.insert(asset.slug);
      AssetNode node;
      node.id = "a:" + asset.slug;
      node.slug = asset.slug;
      node.name = asset.name;
      node.kind = asset.kind;
      node.asset_type = asset.type;
      node.sector = asset.sector;
      node.owned = asset.owned;
      node.url = asset.url;
      node.planned = asset.planned;
      node.start = start;
      node.end = earliest(asset, to_, {"ended", "archived"});
      // An end before the start cannot close this life: ended 2025-01-05 and launched 2025-01-10
      // leaves the end open. An end on the start day is kept.
      if (node.end && start && *node.end < *start) node.end.reset();
      const AssetRecord* place = nullptr;
      if (asset.part_of)
        if (auto it = asset_by_slug_.find(*asset.part_of); it != asset_by_slug_.end()) place = it->second;
      // The asset's own owner wins; otherwise the place it is part of lends its owner. This looks
      // one level up and no further.
      node.owner = asset.owner ? asset.owner : place ? place->owner : std::nullopt;
      if (place) node.part_of = "a:" + place->slug;
      if (start)
        for (const LogLine& line : asset.log)
          if (line.date == *start) {
            node.source = line.source;
            break;
          }
      // A post, an issue or an event happens on one day; a place or a page lasts.
      node.one_day = is_one_of(asset.type, {"post", "issue", "event"});
      g_.nodes.push_back({std::move(node)});
    }
  }

  void add_asset_edges() {
    for (const AssetRecord& asset : a_.assets) {
      if (!included(asset.slug)) continue;
      const std::string from = "a:" + asset.slug;
      if (asset.part_of && asset_target(*asset.part_of))
        g_.edges.push_back({"part_of", from, "a:" + *asset.part_of});
      // Grouping by target gives one edge for each linked asset, however many links name it. The
      // map orders the edges by target slug, and within a group the links keep the record's order.
      std::map<std::string_view, std::vector<const AssetLink*>> by_target;
      for (const AssetLink& link : asset.links) by_target[link.asset].push_back(&link);
      for (const auto& [target, links] : by_target) {
        GraphEdge edge{"links_to", from};
        if (target == "product") {
          edge.to = "product";
        } else if (asset_target(target)) {
          edge.to = "a:" + std::string(target);
        } else {
          continue;
        }
        const AssetLink* counted = nullptr;
        for (const AssetLink* link : links) {
          // A count needs its window, and that window must have closed by the end of the graph's
          // days. This check also makes the dereferences below valid.
          if (!link->followed || !link->window || link->window->to > to_) continue;
          // The window that ends last wins; on equal ends the higher count wins, and on equal
          // counts the later link. Counts of 20, 25 and 10 for windows ending 2025-02-28 give 25.
          if (!counted || link->window->to > counted->window->to ||
              (link->window->to == counted->window->to && *link->followed >= *counted->followed))
            counted = link;
        }
        if (counted) {
          edge.followed = Count::exact(*counted->followed);
          edge.window = counted->window->from + ".." + counted->window->to;
          edge.source = counted->source;
        } else {
          // No usable count, so the edge still stands but carries no number and cites the first
          // link. A group is made by its first link, so front() exists.
          edge.source = links.front()->source;
        }
        g_.edges.push_back(std::move(edge));
      }
    }
  }

  void add_parties() {
    const MapFile& file = a_.map_file;
    for (const PartyRecord& party : a_.parties) {
      std::vector<LogLine> lines;
      // These lines include those of the party's deals as well as its own log. They set the first
      // and last touch, the ring and the edges, while the node's events are taken from party.log
      // alone.
      for (const LogLine* line : party_log_entries(a_, party)) lines.push_back(*line);
      std::optional<std::string> first, last;
      for (const LogLine& line : lines) {
        if (line.date > to_) continue;
        if (!first || line.date < *first) first = line.date;
        if (!last || line.date > *last) last = line.date;
      }
      // Nothing up to the end of the window means no node and no edges for the party. Lines from
      // before the start are enough for a node, which then has no events.
      if (!first) continue;
      PartyNode node;
      node.id = "p:" + party.slug;
      node.slug = party.slug;
      const auto who = a_.who.find(party.who);
      node.name = who != a_.who.end() ? who->second.name : party.slug;
      node.kind = party.kind;
      node.sector = party.sector;
      node.owner = party.owner;
      const Placement placement = place_in_ring(lines, file, to_, file.returning_window_days);
      node.ring = placement.ring;
      node.ring_name = placement.ring_name;
      node.account = organisation_party_of(a_, party);
      node.first_touch = first;
      node.last_touch = last;
      for (const LogLine& line : party.log)
        if (in_window(line.date))
          node.events.push_back({line.date, line.event, line.what, line.via, line.source});
      // A stable sort leaves events of the same day in log order.
      std::stable_sort(node.events.begin(), node.events.end(),
                       [](const PartyEvent& x, const PartyEvent& y) { return x.date < y.date; });
      g_.nodes.push_back({std::move(node)});

      // Reads the deal lines too, so an edge can exist without a matching event on the node.
      for (const LogLine& line : lines) {
        if (!in_window(line.date) || !line.via) continue;
        const std::string& via = *line.via;
        // An asset is tried before a party, so a slug used by both gives a "touched" edge.
        if (asset_target(via)) {
          g_.edges.push_back(event_edge("touched", "p:" + party.slug, "a:" + via, line));
        } else if (via != party.slug && party_slugs_.contains(via)) {
          g_.edges.push_back(event_edge("brought", "p:" + via, "p:" + party.slug, line));
        }
      }
    }
  }

  bool in_window(std::string_view date) const { return date >= from_ && date <= to_; }

  // The fields are filled by position. The two empty ones are the followed count and its window,
  // which belong to links.
  static GraphEdge event_edge(std::string kind, std::string from, std::string to, const LogLine& line) {
    return {std::move(kind), std::move(from), std::move(to), line.date,  line.event,
            line.what,       std::nullopt,    std::nullopt,  line.source};
  }

  void add_clusters() {
    // Sector, ring, and what is counted joined by ":" with the tally's `via`, so that crowds
    // reached through different assets stay apart.
    std::map<std::tuple<std::string_view, std::uint64_t, std::string>, const Tally*> latest;
    for (const Tally& tally : a_.tallies) {
      if (tally.date > to_) continue;
      auto [it, fresh] =
          latest.try_emplace({tally.sector, tally.ring, tally.what + ":" + tally.via.value_or("")}, &tally);
      // On equal dates the tally listed later replaces the earlier one: 10 and then 7 for the same
      // day gives 7.
      if (!fresh && tally.date >= it->second->date) it->second = &tally;
    }
    const auto& rings = a_.map_file.rings.rings;
    std::map<std::string, std::uint64_t, std::less<>> seen;
    for (const auto& [key, tally] : latest) {
      // A ring number past the map's rings gives an empty name instead of reading outside the
      // list.
      const std::string ring_name = tally->ring < rings.size() ? rings[tally->ring].name : std::string();
      std::string id =
          "c:" + tally->sector + "-" + slugify_id_part(ring_name) + "-" + slugify_id_part(tally->what);
      // Different keys can give the same id, since `via` is not part of it and slugs drop
      // punctuation. "readers" without a via and "readers" via home share a base id, and the
      // second gets "-2". Numbers follow the sorted key order, so the order of the tallies does
      // not change them.
      if (const std::uint64_t n = ++seen[id]; n > 1) id += "-" + std::to_string(n);
      g_.nodes.push_back({ClusterNode{id, tally->what, tally->sector, tally->ring, ring_name,
                                      Count::exact(tally->count), tally->date, tally->source}});
      if (tally->via && asset_target(*tally->via))
        g_.edges.push_back({"touched", id, "a:" + *tally->via, tally->date, std::nullopt, tally->what,
                            std::nullopt, std::nullopt, tally->source});
    }
  }

  void add_signups() {
    const auto first = naf_parse_date(from_);
    const auto last = naf_parse_date(to_);
    const MapScheme* scheme = a_.map_file.rings.scheme;
    // Without a scheme there is no telling which ring a sign-up belongs to, so the list of weeks
    // stays empty.
    if (!first || !last || !scheme) return;
    std::optional<std::uint64_t> signup_ring;
    // Finds the first ring that lists the sign-up event; the outer condition stops the search
    // there.
    for (std::size_t i = 0; i < scheme->rings.size() && !signup_ring; ++i)
      for (std::string_view word : scheme->rings[i].events)
        if (word == "signed_up") signup_ring = i;
    if (!signup_ring) return;

    std::map<std::pair<std::int64_t, std::string_view>, std::uint64_t> per_week;
    // Goes through party.log and not the deal lines, because a deal's line is seen from each of
    // its parties and would count once for each.
    for (const PartyRecord& party : a_.parties)
      for (const LogLine& line : party.log)
        if (line.event == "signed_up" && in_window(line.date))
          if (auto day = naf_parse_date(line.date)) ++per_week[{monday_of(*day), party.sector}];

    // Weeks without sign-ups get an entry too. A window from Wednesday 2025-01-01 starts with the
    // week of 2024-12-30, but in_window has already kept out sign-ups of the two days before it.
    for (std::int64_t week = monday_of(*first); week <= monday_of(*last); week += 7) {
      std::uint64_t sum = 0;
      bool all_exact = true;
      bool any_counted = false;
      // Goes through the scheme's sectors, so sign-ups of a party in some other sector do not
      // enter the sum.
      for (std::string_view sector : scheme->sectors) {
        const auto it = per_week.find({week, sector});
        const std::uint64_t n = it == per_week.end() ? 0 : it->second;
        sum += n;
        if (counts_ring(sector, *signup_ring)) {
          any_counted = true;
        } else {
          all_exact = false;
          if (n > 0) any_counted = true;
        }
      }
      // The sum is exact, zero included, when each sector has a source watching the sign-up ring.
      // With a gap, 2 seen sign-ups mean at least 2, and none seen means unknown, since nobody was
      // looking everywhere.
      const Count count = all_exact                ? Count::exact(sum)
                          : any_counted && sum > 0 ? Count::at_least(sum)
                                                   : Count::unknown();
      g_.signups_per_week.push_back({naf_date_text(week), count});
    }
  }

  // Whether the map's sources for the sector watch the ring, so its count there is exact.
  bool counts_ring(std::string_view sector, std::uint64_t ring) const {
    return std::any_of(
        a_.map_file.sources.begin(), a_.map_file.sources.end(), [&](const SectorSource& source) {
          return source.sector == sector &&
                 std::find(source.rings.begin(), source.rings.end(), ring) != source.rings.end();
        });
  }

  // Held by reference, with asset_by_slug_ pointing into it, so the analysis has to outlive the
  // builder and stay unchanged meanwhile.
  const MapAnalysis& a_;
  std::string from_;
  std::string to_;
  std::unordered_map<std::string_view, const AssetRecord*> asset_by_slug_;
  // std::less<> lets a string_view be looked up without building a string.
  std::set<std::string, std::less<>> included_;
  std::set<std::string, std::less<>> party_slugs_;
  MapGraph g_;
};

}  // namespace

MapGraph build_graph(const MapAnalysis& analysis, std::string_view from, std::string_view to) {
  return GraphBuilder(analysis, from, to).build();
}

// build_graph is handed on as the step that makes the graph, here and in growth_map_graph, so both
// entry points follow the same rules.
std::optional<MapGraph> build_map_graph(const MapScheme& scheme, const NotesSnapshot& notes,
                                        std::string_view map, std::string_view from, std::string_view to,
                                        std::span<const std::string> ring_names) {
  return build_map_graph_view(scheme, notes, map, from, to, ring_names, build_graph);
}

std::optional<MapGraph> growth_map_graph(const NotesSnapshot& notes, std::string_view map,
                                         std::string_view from, std::string_view to) {
  return growth_map_graph_view(notes, map, from, to, build_graph);
}

}  // namespace tavrin::decisions
