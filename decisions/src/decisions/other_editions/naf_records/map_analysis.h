// Every record of one loaded map read and checked against the others: each party has a who
// file, owners belong to the team, a refusal is recorded where it matters, deals name real
// parties and parent deals, places, pieces and links fit together, and every `via` names
// something on the map. Reads no files: the caller hands in a map loaded from a snapshot.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

#include "decisions/other_editions/naf_records/asset_record.h"
#include "decisions/other_editions/naf_records/map_file.h"
#include "decisions/other_editions/naf_records/map_folders.h"
#include "decisions/other_editions/naf_records/map_scheme.h"
#include "decisions/other_editions/naf_records/opportunity_record.h"
#include "decisions/other_editions/naf_records/party_record.h"
#include "decisions/other_editions/naf_records/problem.h"
#include "decisions/other_editions/naf_records/tallies.h"
#include "decisions/other_editions/naf_records/who_record.h"

namespace tavrin::decisions {

struct MapAnalysis {
  MapFile map_file;
  std::vector<PartyRecord> parties;                   // in the loaded map's order
  std::vector<OpportunityRecord> opportunities;       // in the loaded map's order
  std::vector<AssetRecord> assets;                    // in the loaded map's order
  std::vector<Tally> tallies;                         // empty without tallies.md
  std::map<std::string, WhoRecord, std::less<>> who;  // by slug; of two files with one slug the later
  Problems problems;  // in the order of the checks, each check in record order
};

// `ring_names`, when not empty, names the scheme's rings in the reader's language for a map
// without its own rings; the map file reader takes it.
MapAnalysis analyse_map(const MapScheme& scheme, const LoadedMap& map,
                        std::span<const std::string> ring_names = {});
// analyse_map with the growth scheme.
MapAnalysis analyse_growth_map(const LoadedMap& map);

}  // namespace tavrin::decisions
