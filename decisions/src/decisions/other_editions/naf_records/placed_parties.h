// Where everybody stands on a date: every party placed in its ring, the people of an
// organisation folded into the organisation (which stands in the highest ring any of them
// reached), and the summary grid of a map: per sector and ring, the parties and tallied
// crowds, whether that count is exact, a lower bound or unknown, and their money per month.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/other_editions/naf_records/map_analysis.h"
#include "decisions/other_editions/naf_records/map_screen.h"

namespace tavrin::decisions {

// What placing needs of an analysis that does not change with the date, gathered once so a
// board can place the parties on several dates: each party's log lines with those of the deals
// that list it, its organisation party, its members and its ways in. Borrows the analysis.
struct PartyIndex {
  const MapAnalysis* analysis = nullptr;
  std::map<std::string_view, std::size_t, std::less<>> first_by_slug;
  std::map<std::string_view, std::size_t, std::less<>> last_by_slug;
  std::vector<std::vector<LogLine>> entries;             // per party, as party_log_entries
  std::vector<std::vector<std::size_t>> deals;           // per party: the deals that list it, in order
  std::vector<std::optional<std::size_t>> organisation;  // per party: its organisation party
  std::map<std::string, std::vector<std::string>, std::less<>> members;  // by organisation slug
  std::vector<std::vector<PathIn>> paths;                                // per party, as party_paths_in
};
PartyIndex index_parties(const MapAnalysis& analysis);

// The party's own log lines in file order, then those of each deal that lists its slug.
std::vector<const LogLine*> party_log_entries(const MapAnalysis& analysis, const PartyRecord& party);
// The latest date, as text, of the party's lines other than "note" lines on or before `date`.
std::optional<std::string> party_last_touch(const MapAnalysis& analysis, const PartyRecord& party,
                                            std::string_view date);
// The slug of the party that stands for the organisation of the party's person, if any.
std::optional<std::string> organisation_party_of(const MapAnalysis& analysis, const PartyRecord& party);
// The ways in to the party through the team's connections, first-degree and earliest first.
std::vector<PathIn> party_paths_in(const MapAnalysis& analysis, const PartyRecord& party);

// The parties placed on `date`, highest ring first, then by slug.
std::vector<PlacedParty> placed_parties(const MapAnalysis& analysis, std::string_view date);
std::vector<PlacedParty> placed_parties(const PartyIndex& index, std::string_view date);

Summary build_map_summary(const MapAnalysis& analysis, std::string_view as_of);
// The same with the parties already placed on `as_of`.
Summary build_map_summary(const MapAnalysis& analysis, std::string_view as_of,
                          std::vector<PlacedParty> placed);

}  // namespace tavrin::decisions
