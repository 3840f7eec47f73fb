/*
 * Places parties in rings for a date and counts them into a grid of sectors and rings.
 * index_parties gathers what does not depend on the date, placed_parties reads that index for one
 * date and folds people into their organisation, and build_map_summary adds tallied crowds and
 * money to the result. The index keeps a pointer and string views into the analysis, so the
 * analysis has to outlive it unchanged. Dates are compared as text, which orders them by time only
 * in the YYYY-MM-DD form.
 */
#include "decisions/other_editions/naf_records/placed_parties.h"

#include <algorithm>
#include <functional>
#include <set>
#include <tuple>

#include "decisions/other_editions/naf_records/naf_date.h"

namespace tavrin::decisions {
namespace {

// A connection found again by what a way in copies of it.
std::string connection_key(const std::string& member, const std::string& network, Degree degree,
                           const std::optional<std::string>& via, const Citation& source) {
  // The separator keeps neighbouring pieces apart: member `ab` with network `c` must not equal `a`
  // with `bc`. An absent `via` gives `-` and an empty one `v`, so the two differ. `since` is not
  // in the key: connections that differ only in it share one.
  std::string key;
  auto add = [&key](std::string_view piece) {
    key += piece;
    key += '\x1f';
  };
  add(member);
  add(network);
  add(degree == Degree::first ? "1" : "2");
  add(via ? "v" + *via : "-");
  add(source.scheme);
  add(source.reference);
  add(source.read ? "r" + *source.read : "-");
  return key;
}

using SinceOf = std::function<const std::optional<std::string>*(const PathIn&)>;

// `people` are the who records whose organisation is the party's who, sorted by slug.
std::vector<PathIn> paths_in(const MapAnalysis& analysis, const PartyRecord& party,
                             const std::vector<const WhoRecord*>& people, const SinceOf& since_of) {
  const auto& team = analysis.map_file.team;
  std::vector<PathIn> out;
  auto add = [&](const WhoRecord& who, std::optional<std::string> through) {
    for (const Connection& c : who.connections) {
      // An empty team means no restriction, not nobody.
      if (!team.empty() && std::find(team.begin(), team.end(), c.member) == team.end()) continue;
      out.push_back(PathIn{c.member, c.network, c.degree, c.via, through, c.source});
    }
  };
  // The party's own connections come first, without a `through`, then those of its people under
  // each person's slug. The stable sort keeps this order between ways in that tie on everything
  // compared.
  if (auto it = analysis.who.find(party.who); it != analysis.who.end()) add(it->second, std::nullopt);
  for (const WhoRecord* who : people) add(*who, who->slug);
  std::vector<const std::optional<std::string>*> since;
  since.reserve(out.size());
  // `since` holds each date at the index of its way in, so the sort moves indexes only; sorting
  // `out` itself would part the ways in from their dates.
  std::vector<std::size_t> order(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    order[i] = i;
    since.push_back(since_of(out[i]));
  }
  // False both for a connection that was not found (null) and for one without a date.
  auto dated = [&](std::size_t i) { return since[i] && since[i]->has_value(); };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (out[a].degree != out[b].degree) return out[a].degree == Degree::first;
    if (dated(a) != dated(b)) return dated(a);
    if (dated(a) && **since[a] != **since[b]) return **since[a] < **since[b];
    return out[a].member < out[b].member;
  });
  std::vector<PathIn> sorted;
  sorted.reserve(out.size());
  for (std::size_t i : order) sorted.push_back(std::move(out[i]));
  return sorted;
}

// Lines of the date itself count. The log need not be in date order, as the greatest date is kept.
std::optional<std::string> last_touch_of(const std::vector<LogLine>& entries, std::string_view date) {
  std::optional<std::string> best;
  for (const LogLine& line : entries) {
    if (line.event == "note" || line.date > date) continue;
    if (!best || line.date > *best) best = line.date;
  }
  return best;
}

std::string who_name(const MapAnalysis& analysis, const PartyRecord& party) {
  if (auto it = analysis.who.find(party.who); it != analysis.who.end()) return it->second.name;
  return party.slug;
}

bool lists(const OpportunityRecord& deal, std::string_view slug) {
  return std::find(deal.parties.begin(), deal.parties.end(), slug) != deal.parties.end();
}

}  // namespace

// The pointers reach into `party` and the analysis, so both must stay alive and unchanged while
// they are used. A deal that lists the slug twice still gives its lines once, as `lists` only
// answers yes or no.
std::vector<const LogLine*> party_log_entries(const MapAnalysis& analysis, const PartyRecord& party) {
  std::vector<const LogLine*> out;
  for (const LogLine& line : party.log) out.push_back(&line);
  for (const OpportunityRecord& deal : analysis.opportunities)
    if (lists(deal, party.slug))
      for (const LogLine& line : deal.log) out.push_back(&line);
  return out;
}

// Applies the rule of last_touch_of, which works on the index's copies; a change to what counts as
// a touch belongs in both. Members of an organisation are not looked at here, unlike in
// placed_parties.
std::optional<std::string> party_last_touch(const MapAnalysis& analysis, const PartyRecord& party,
                                            std::string_view date) {
  std::optional<std::string> best;
  for (const LogLine* line : party_log_entries(analysis, party)) {
    if (line->event == "note" || line->date > date) continue;
    if (!best || line->date > *best) best = line->date;
  }
  return best;
}

// None when the person has no who record, when that record names no organisation, or when no party
// with another slug stands for it.
std::optional<std::string> organisation_party_of(const MapAnalysis& analysis, const PartyRecord& party) {
  auto it = analysis.who.find(party.who);
  if (it == analysis.who.end() || !it->second.organisation) return std::nullopt;
  for (const PartyRecord& other : analysis.parties)
    if (other.who == *it->second.organisation && other.slug != party.slug) return other.slug;
  return std::nullopt;
}

std::vector<PathIn> party_paths_in(const MapAnalysis& analysis, const PartyRecord& party) {
  std::vector<const WhoRecord*> people;
  for (const auto& [slug, who] : analysis.who)  // sorted by slug
    if (who.organisation == party.who) people.push_back(&who);
  // Searches the connections again for each way in, which serves a single party; index_parties
  // builds a map for all of them. Both take the first match in slug order, and the two have to
  // agree for the ways in to come out alike.
  return paths_in(analysis, party, people, [&](const PathIn& path) -> const std::optional<std::string>* {
    const std::string key = connection_key(path.member, path.network, path.degree, path.via, path.source);
    for (const auto& [slug, who] : analysis.who)
      for (const Connection& c : who.connections)
        if (connection_key(c.member, c.network, c.degree, c.via, c.source) == key) return &c.since;
    return nullptr;
  });
}

PartyIndex index_parties(const MapAnalysis& analysis) {
  PartyIndex index;
  index.analysis = &analysis;
  const auto& parties = analysis.parties;
  index.entries.resize(parties.size());
  index.organisation.resize(parties.size());
  index.deals.resize(parties.size());
  std::map<std::string_view, std::vector<std::size_t>, std::less<>> all_by_slug;
  for (std::size_t i = 0; i < parties.size(); ++i) {
    // Where a slug occurs more than once, as in a, b, a, the first index of `a` is 0 and the last
    // is 2. placed_parties takes a member's ring through the last and its touch through the first.
    index.first_by_slug.emplace(parties[i].slug, i);
    index.last_by_slug.insert_or_assign(parties[i].slug, i);
    all_by_slug[parties[i].slug].push_back(i);
    index.entries[i] = parties[i].log;
  }
  // Each deal once per party it lists, in deal order, after the party's own lines.
  for (const OpportunityRecord& deal : analysis.opportunities) {
    std::set<std::string_view> seen;
    for (const std::string& slug : deal.parties) {
      // A deal that lists ana, bo, ana adds its lines to ana once.
      if (!seen.insert(slug).second) continue;
      auto it = all_by_slug.find(slug);
      if (it == all_by_slug.end()) continue;
      for (std::size_t i : it->second) {
        index.entries[i].insert(index.entries[i].end(), deal.log.begin(), deal.log.end());
        // The position is the distance from the start of the vector, so `deal` must stay a
        // reference into it; the address of a copy would give no valid index.
        index.deals[i].push_back(static_cast<std::size_t>(&deal - analysis.opportunities.data()));
      }
    }
  }
  // The organisation party: the first party of the organisation's who other than oneself.
  std::map<std::string_view, std::vector<std::size_t>, std::less<>> by_who;
  for (std::size_t i = 0; i < parties.size(); ++i) {
    auto& list = by_who[parties[i].who];
    // Two candidates are enough when slugs are distinct: at most one of them is the party itself,
    // and then the other is taken.
    if (list.size() < 2) list.push_back(i);
  }
  for (std::size_t i = 0; i < parties.size(); ++i) {
    auto who = analysis.who.find(parties[i].who);
    if (who == analysis.who.end() || !who->second.organisation) continue;
    auto it = by_who.find(*who->second.organisation);
    if (it == by_who.end()) continue;
    for (std::size_t j : it->second)
      if (parties[j].slug != parties[i].slug) {
        index.organisation[i] = j;
        index.members[parties[j].slug].push_back(parties[i].slug);
        break;
      }
  }
  std::map<std::string, const std::optional<std::string>*, std::less<>> since;
  std::map<std::string_view, std::vector<const WhoRecord*>, std::less<>> people_of;
  for (const auto& [slug, who] : analysis.who) {
    // try_emplace keeps the first connection of a key and ignores later ones.
    for (const Connection& c : who.connections)
      since.try_emplace(connection_key(c.member, c.network, c.degree, c.via, c.source), &c.since);
    if (who.organisation) people_of[*who.organisation].push_back(&who);  // in slug order
  }
  static const std::vector<const WhoRecord*> nobody;
  index.paths.reserve(parties.size());
  for (const PartyRecord& party : parties) {
    auto people = people_of.find(party.who);
    index.paths.push_back(paths_in(analysis, party, people == people_of.end() ? nobody : people->second,
                                   [&](const PathIn& path) -> const std::optional<std::string>* {
                                     auto it = since.find(connection_key(path.member, path.network,
                                                                         path.degree, path.via, path.source));
                                     return it == since.end() ? nullptr : it->second;
                                   }));
  }
  return index;
}

std::vector<PlacedParty> placed_parties(const PartyIndex& index, std::string_view date) {
  const MapAnalysis& analysis = *index.analysis;
  const auto& parties = analysis.parties;
  // Every party is placed on its own entries first, people included, so lifting an organisation
  // below does not depend on the order of the loop.
  std::vector<Placement> placements;
  placements.reserve(parties.size());
  for (std::size_t i = 0; i < parties.size(); ++i)
    placements.push_back(
        place_in_ring(index.entries[i], analysis.map_file, date, analysis.map_file.returning_window_days));
  // Empty for a date that cannot be read; then only days_in_ring stays unset.
  const auto day = naf_parse_date(date);
  static const std::vector<std::string> no_members;

  std::vector<PlacedParty> out;
  for (std::size_t i = 0; i < parties.size(); ++i) {
    // A party with an organisation party gets no entry of its own; its slug is listed among that
    // party's members.
    if (index.organisation[i]) continue;
    const PartyRecord& party = parties[i];
    auto members_it = index.members.find(party.slug);
    const auto& members = members_it == index.members.end() ? no_members : members_it->second;
    Placement placement = placements[i];
    std::optional<std::string> last_touch = last_touch_of(index.entries[i], date);
    for (const std::string& member : members) {
      // The lookups go unchecked because member slugs were taken from the parties, and both maps
      // hold the slug of every party.
      const Placement& theirs = placements[index.last_by_slug.find(member)->second];
      // On a tie the organisation keeps its own placement unless it has no reason and the member
      // has one. Its ring 3 stays against a member's ring 1, but with an empty log in ring 0 it
      // takes over the placement of a member identified in ring 0.
      if (theirs.ring > placement.ring ||
          (theirs.ring == placement.ring && !placement.because && theirs.because))
        placement = theirs;
      auto touch = last_touch_of(index.entries[index.first_by_slug.find(member)->second], date);
      // The touch is decided apart from the ring: a member too low to lift the organisation can
      // still give the later date.
      if (touch && (!last_touch || *touch > *last_touch)) last_touch = std::move(touch);
    }
    PlacedParty p;
    p.slug = party.slug;
    p.name = who_name(analysis, party);
    p.kind = party.kind;
    p.sector = party.sector;
    p.owner = party.owner;
    p.value = party.amounts.value;
    // Has to run after the folding and before the placement is moved away: the days count from the
    // `since` of whoever holds the ring. From 2025-03-05 to 2025-03-11 gives 6.
    if (placement.since && day)
      if (auto since = naf_parse_date(*placement.since)) p.days_in_ring = *day - *since;
    p.placement = std::move(placement);
    p.members = members;
    p.last_touch = std::move(last_touch);
    p.next_step = party.next_step;
    p.due = party.due;
    p.next_step_talk = party.next_step_talk;
    p.next_step_by = party.next_step_by;
    p.paths = index.paths[i];
    out.push_back(std::move(p));
  }
  std::stable_sort(out.begin(), out.end(), [](const PlacedParty& a, const PlacedParty& b) {
    if (a.placement.ring != b.placement.ring) return a.placement.ring > b.placement.ring;
    return a.slug < b.slug;
  });
  return out;
}

std::vector<PlacedParty> placed_parties(const MapAnalysis& analysis, std::string_view date) {
  return placed_parties(index_parties(analysis), date);
}

Summary build_map_summary(const MapAnalysis& analysis, std::string_view as_of) {
  return build_map_summary(analysis, as_of, placed_parties(analysis, as_of));
}

// `placed` must come from this same analysis, as the money lookup below dereferences its result
// unchecked. The map file's scheme pointer must be set.
Summary build_map_summary(const MapAnalysis& analysis, std::string_view as_of,
                          std::vector<PlacedParty> placed) {
  const MapFile& file = analysis.map_file;
  const MapScheme& scheme = *file.rings.scheme;
  Summary s;
  s.map = file.map;
  s.name = file.name;
  s.as_of = std::string(as_of);
  s.rings = file.rings.rings;
  for (std::string_view sector : scheme.sectors) s.sectors.emplace_back(sector);

  // The latest tally of each sector, ring and source on or before the date; the later line
  // wins a tie.
  std::map<std::tuple<std::string_view, std::uint64_t, std::string>, const Tally*> latest;
  for (const Tally& tally : analysis.tallies) {
    if (tally.date > as_of) continue;
    // The key leaves out the citation's read date, so a newer figure of a source replaces the
    // older one, while different sources add up. Take 30 on 2025-01-01 and 45 on 2025-02-01 from
    // one source, and 5 on 2025-01-01 from another: as of 2025-01-31 the crowd is 35, as of
    // 2025-02-01 it is 50.
    auto key = std::make_tuple(std::string_view(tally.sector), tally.ring,
                               tally.source.scheme + ":" + tally.source.reference);
    auto [it, fresh] = latest.try_emplace(std::move(key), &tally);
    if (!fresh && tally.date >= it->second->date) it->second = &tally;
  }
  std::map<std::pair<std::string_view, std::uint64_t>, std::uint64_t> anonymous;
  for (const auto& [key, tally] : latest) anonymous[{std::get<0>(key), std::get<1>(key)}] += tally->count;

  std::map<std::pair<std::string_view, std::uint64_t>, std::vector<const PlacedParty*>> by_cell;
  // A party whose sector is not in the scheme, such as "unknown", is grouped here but no cell asks
  // for it; it stays in the summary's list of parties and out of the grid.
  for (const PlacedParty& p : placed) by_cell[{p.sector, p.placement.ring}].push_back(&p);
  std::map<std::string_view, const PartyRecord*, std::less<>> party_by_slug;
  for (const PartyRecord& party : analysis.parties) party_by_slug.emplace(party.slug, &party);

  for (std::string_view sector : scheme.sectors) {
    for (const Ring& ring : file.rings.rings) {
      Cell cell;
      cell.sector = std::string(sector);
      cell.ring = ring.index;
      if (auto it = anonymous.find({sector, ring.index}); it != anonymous.end()) cell.anonymous = it->second;
      if (auto it = by_cell.find({sector, ring.index}); it != by_cell.end()) {
        for (const PlacedParty* p : it->second) {
          cell.slugs.push_back(p->slug);
          ++cell.by_owner[p->owner.value_or("unknown")];
          ++cell.by_kind[p->kind];
          if (p->value == "free") ++cell.free;
          if (p->value == "paying") ++cell.paying;
          // Only the placed party's own amounts count; those of folded members are not added.
          const Amounts& money = party_by_slug.find(p->slug)->second->amounts;
          if (!money.amount || !money.currency) continue;
          // No `per` means per month. A yearly 600 adds 50, and any other period adds nothing.
          if (!money.per || *money.per == "month") {
            cell.value.monthly[*money.currency] += *money.amount;
          } else if (*money.per == "year") {
            cell.value.monthly[*money.currency] += *money.amount / 12.0;
          }
        }
        cell.parties = it->second.size();
      }
      for (const SectorSource& source : file.sources)
        if (source.sector == sector &&
            std::find(source.rings.begin(), source.rings.end(), ring.index) != source.rings.end())
          cell.watched = true;
      const std::uint64_t n = cell.parties + cell.anonymous;
      // Watching makes even an empty cell an exact 0. Unwatched, 4 found means at least 4, and
      // none found says nothing.
      cell.count = cell.watched ? Count::exact(n) : n > 0 ? Count::at_least(n) : Count::unknown();
      s.cells.push_back(std::move(cell));
    }
  }
  for (const Ring& ring : file.rings.rings) {
    std::uint64_t n = 0;
    bool all_exact = true;
    for (const Cell& cell : s.cells) {
      if (cell.ring != ring.index) continue;
      if (cell.count.state() != Count::State::exact) all_exact = false;
      // An unknown cell adds 0 and ends exactness: exact 2, at least 5 and unknown give at least
      // 7, while exact 0 beside unknown gives unknown.
      n += cell.count.n().value_or(0);
    }
    s.ring_totals.push_back(all_exact ? Count::exact(n) : n > 0 ? Count::at_least(n) : Count::unknown());
  }
  s.market_estimate = file.market_estimate;
  s.market = file.market;
  s.markets = file.markets;
  s.lede = file.lede;
  // by_cell points into `placed`, so the move waits until the grid is finished.
  s.parties = std::move(placed);
  s.maturity = file.maturity;
  s.shared = file.shared;
  s.problems = analysis.problems;
  s.profile = std::string(scheme.name);
  return s;
}

}  // namespace tavrin::decisions
