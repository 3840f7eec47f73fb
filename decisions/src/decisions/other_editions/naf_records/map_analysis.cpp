/*
 * Parses the records of a loaded map into one MapAnalysis and then checks them against each other,
 * adding all findings to the same problem list. analyse_map sets the order of the work; Analysis
 * holds a reference to the result and carries out the checks, while Lookups answers whether a slug
 * exists. The lookup tables hold views and pointers into the result's vectors, so each table is
 * filled only once its vector is complete. Since problems are kept in the order they are found,
 * moving a step changes the output.
 */
#include "decisions/other_editions/naf_records/map_analysis.h"

#include <algorithm>
#include <set>
#include <string_view>

#include <fmt/format.h>

namespace tavrin::decisions {
namespace {

bool has_event(const std::vector<LogLine>& log, std::string_view a, std::string_view b) {
  return std::any_of(log.begin(), log.end(), [&](const LogLine& l) { return l.event == a || l.event == b; });
}

// The same two words count as a no on a deal, where check_opportunities passes them to has_event.
bool is_refusal(const LogLine& line) {
  return line.event == "declined" || line.event == "unsubscribed";
}

// The analysis's working sets: built once, dropped with it.
struct Lookups {
  // Views of the slugs stored in the result's records. Adding to those vectors or changing a slug
  // after this point could leave them dangling.
  std::set<std::string_view, std::less<>> party_slugs;
  std::set<std::string_view, std::less<>> opportunity_slugs;
  std::map<std::string_view, const AssetRecord*, std::less<>> assets;  // a later slug wins

  bool is_party(std::string_view slug) const { return party_slugs.contains(slug); }
  // Returns null for an unknown slug, which callers use as the test for existence.
  const AssetRecord* asset(std::string_view slug) const {
    const auto it = assets.find(slug);
    return it == assets.end() ? nullptr : it->second;
  }
};

class Analysis {
 public:
  // Keeps a reference, so the result must outlive this object.
  Analysis(MapAnalysis& out) : out_(out) {}

  // A line of nullopt means the finding concerns the record as a whole.
  void add(std::string_view file, std::optional<std::uint64_t> line, std::string message) {
    out_.problems.push_back(make_problem(file, line, message));
  }

  // A map without a team accepts any owner, and a record without an owner passes.
  void check_owner(const std::string& file, const std::optional<std::string>& owner) {
    const auto& team = out_.map_file.team;
    if (owner && !team.empty() && std::find(team.begin(), team.end(), *owner) == team.end())
      add(file, std::nullopt, fmt::format("`owner: {}` is not in the map's team", *owner));
  }

  // Walks the who map, so findings come in slug order. A connection's via must be a who file here,
  // unlike a log line's via, which names an asset or a party.
  void check_connections() {
    for (const auto& [slug, who] : out_.who)
      for (const Connection& c : who.connections)
        if (c.via && !out_.who.contains(*c.via))
          add(c.file, c.line, fmt::format("`via {0}` has no who/{0}.md", *c.via));
  }

  // Two passes over the parties: findings on who, owner and refusals for all of them come before
  // any finding on introductions.
  void check_parties() {
    for (const PartyRecord& party : out_.parties) {
      const auto who = out_.who.find(party.who);
      if (who == out_.who.end())
        add(party.file, std::nullopt, fmt::format("`who: {0}` has no who/{0}.md", party.who));
      check_owner(party.file, party.owner);
      const bool refused = std::any_of(party.log.begin(), party.log.end(), is_refusal);
      // Either `not_now` or `do_not_contact` settles a refusal. A missing who file counts as
      // having no `do_not_contact`, so such a party can get two problems; testing for the end
      // first also keeps the iterator from being dereferenced.
      if (refused && !party.not_now && (who == out_.who.end() || !who->second.do_not_contact))
        add(party.file, std::nullopt,
            "they said no, and there is no `not_now` here or `do_not_contact` on their who/ file");
    }
    for (const PartyRecord& party : out_.parties) {
      if (party.kind != "partner" && party.kind != "investor") continue;
      for (const LogLine& line : party.log)
        if (line.event == "recommended" || line.event == "referred")
          add(party.file, line.line,
              fmt::format(
                  "a {}'s introduction is `introduced` (ring 4); `{}` (ring 8) is for someone who used the "
                  "product",
                  party.kind, line.event));
    }
  }

  void check_opportunities(const Lookups& lookups) {
    for (const OpportunityRecord& deal : out_.opportunities) {
      if (deal.status == "open" && has_event(deal.log, "declined", "unsubscribed"))
        add(deal.file, std::nullopt,
            "a no to this deal: set `status: lost` (a no to the person is `not_now` on their party)");
      // A deal's own slug is in the lookup, so naming itself as parent needs its own test.
      if (deal.part_of && (*deal.part_of == deal.slug || !lookups.opportunity_slugs.contains(*deal.part_of)))
        add(deal.file, std::nullopt,
            fmt::format("`part_of: {}` names no other opportunity on this map", *deal.part_of));
      for (const std::string& slug : deal.parties)
        if (!lookups.is_party(slug))
          add(deal.file, std::nullopt, fmt::format("lists `{}`, which has no party file on this map", slug));
    }
  }

  void check_assets(const Lookups& lookups) {
    for (const AssetRecord& asset : out_.assets) {
      if (lookups.is_party(asset.slug))
        add(asset.file, std::nullopt,
            fmt::format("`{0}` is both an asset and a party: `via {0}` cannot tell which", asset.slug));
      if (asset.kind == "place" && asset.part_of)
        add(asset.file, std::nullopt, "a place is not `part_of` anything");
      if (asset.kind == "piece") {
        if (!asset.part_of) {
          add(asset.file, std::nullopt, "a piece needs `part_of: <place>`");
        } else if (const AssetRecord* place = lookups.asset(*asset.part_of); !place) {
          add(asset.file, std::nullopt, fmt::format("`part_of: {0}` has no assets/{0}.md", *asset.part_of));
        } else if (place->kind != "place") {
          add(asset.file, std::nullopt, fmt::format("`part_of: {}` is a piece, not a place", *asset.part_of));
        }
      }
      check_owner(asset.file, asset.owner);
      if (asset.pieces && asset.kind != "place")
        add(asset.file, std::nullopt, "only a place has `## Pieces`");
      // The word `product` is a valid target without an asset record.
      for (const AssetLink& link : asset.links)
        if (link.asset != "product" && !lookups.asset(link.asset))
          add(asset.file, link.line,
              fmt::format("links to `{0}`, which has no assets/{0}.md (or `product`)", link.asset));
    }
  }

  void check_log_vias(const Lookups& lookups, const std::vector<LogLine>& log) {
    for (const LogLine& line : log)
      if (line.via && !lookups.asset(*line.via) && !lookups.is_party(*line.via))
        add(line.file, line.line,
            fmt::format("`via {}` names no asset or party on this map: the line counts, without the edge",
                        *line.via));
  }

  // Narrower than the log check: a party's slug does not satisfy a tally's via.
  void check_tally_vias(const Lookups& lookups, const std::string& tallies_file) {
    for (const Tally& tally : out_.tallies)
      if (tally.via && !lookups.asset(*tally.via))
        add(tallies_file, tally.line,
            fmt::format("`via {}` names no asset on this map: the count stands, without the edge",
                        *tally.via));
  }

 private:
  MapAnalysis& out_;
};

}  // namespace

MapAnalysis analyse_map(const MapScheme& scheme, const LoadedMap& map,
                        std::span<const std::string> ring_names) {
  MapAnalysis out;
  Problems& problems = out.problems;
  out.map_file = parse_map_file(scheme, map.map, map.map_file, problems, ring_names);
  // Rings defined by the map itself take the place of the caller's scheme for parties and
  // opportunities. The reference may point into out.map_file, which must stay unchanged while it
  // is used.
  const MapScheme& map_scheme = out.map_file.rings.scheme ? *out.map_file.rings.scheme : scheme;
  for (const RecordText& file : map.who) {
    WhoRecord who = parse_who_record(file, problems);
    // The slug is copied because the record is moved in the same call and must keep its own. With
    // two equal slugs the later record replaces the earlier.
    std::string slug = who.slug;
    out.who.insert_or_assign(std::move(slug), std::move(who));
  }
  for (const RecordText& file : map.parties)
    out.parties.push_back(parse_party_record(file, map_scheme, problems));
  for (const RecordText& file : map.opportunities)
    out.opportunities.push_back(parse_opportunity_record(file, map_scheme, problems));
  // Needs the parsed map file, so it cannot move above that step.
  if (map.tallies) out.tallies = parse_tallies(*map.tallies, out.map_file, problems);

  Lookups lookups;
  for (const PartyRecord& party : out.parties) lookups.party_slugs.insert(party.slug);
  for (const OpportunityRecord& deal : out.opportunities) lookups.opportunity_slugs.insert(deal.slug);

  Analysis analysis(out);
  analysis.check_connections();
  analysis.check_parties();
  analysis.check_opportunities(lookups);

  // Assets are read only now, so their parsing problems follow the party and deal findings.
  for (const RecordText& file : map.assets) out.assets.push_back(parse_asset_record(file, problems));
  // A separate loop, because push_back may move the elements and spoil pointers taken earlier. For
  // a repeated slug the pointer goes to the later record, though both stay in out.assets and are
  // checked.
  for (const AssetRecord& asset : out.assets) lookups.assets.insert_or_assign(asset.slug, &asset);
  analysis.check_assets(lookups);

  // A log via may name an asset, so these checks wait until the asset table is full.
  for (const PartyRecord& party : out.parties) analysis.check_log_vias(lookups, party.log);
  for (const OpportunityRecord& deal : out.opportunities) analysis.check_log_vias(lookups, deal.log);
  if (map.tallies) analysis.check_tally_vias(lookups, map.tallies->path);
  return out;
}

MapAnalysis analyse_growth_map(const LoadedMap& map) {
  return analyse_map(growth_map_scheme(), map);
}

}  // namespace tavrin::decisions
