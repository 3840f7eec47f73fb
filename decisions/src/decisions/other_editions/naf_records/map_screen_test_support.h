// Builders for the map screen tests: an analysed growth map put together in code, so each test
// shows only the records that matter to it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "decisions/other_editions/naf_records/map_analysis.h"
#include "decisions/other_editions/naf_records/map_rings.h"

namespace tavrin::decisions::screen_tests {

// The rings come from the growth scheme itself, so ring indices in the tests follow it. Parties,
// people and deals start empty and are added with the builders below.
inline MapAnalysis growth_analysis() {
  MapAnalysis a;
  a.map_file.map = "acme";
  a.map_file.name = "Acme";
  a.map_file.rings = scheme_rings(growth_map_scheme());
  return a;
}

inline LogLine log(std::string date, std::string event, std::string file = "p.md", std::uint64_t line = 0) {
  LogLine out;
  out.date = std::move(date);
  out.event = std::move(event);
  out.what = "x";
  out.source = Citation{"said", "Ana", std::nullopt};
  out.file = std::move(file);
  out.line = line;
  return out;
}

// The reference points into `a.parties`, so a later add_party may move the records and leave it
// dangling; finish changing one party before adding the next.
inline PartyRecord& add_party(MapAnalysis& a, std::string slug, std::vector<LogLine> lines = {},
                              std::string sector = "organic") {
  PartyRecord p;
  // The path and `who` read `slug`, so they must be set before it is moved from.
  p.file = "Notes/brimlo/maps/acme/parties/" + slug + ".md";
  p.who = slug;
  p.slug = std::move(slug);
  p.kind = "customer";
  p.sector = std::move(sector);
  p.identity = "unknown";
  p.log = std::move(lines);
  a.parties.push_back(std::move(p));
  return a.parties.back();
}

// A second call with the same slug replaces the earlier record. Giving an organisation is what
// makes the entry a person.
inline WhoRecord& add_who(MapAnalysis& a, std::string slug, std::optional<std::string> organisation = {}) {
  WhoRecord w;
  w.slug = slug;
  w.name = "Name of " + slug;
  w.type = organisation ? "person" : "organisation";
  w.organisation = std::move(organisation);
  return a.who.insert_or_assign(slug, std::move(w)).first->second;
}

// The reference lasts until the next deal is added, as with add_party. The party slugs are stored
// without checking that such parties exist.
inline OpportunityRecord& add_deal(MapAnalysis& a, std::string slug, std::vector<std::string> parties,
                                   std::string status = "open", std::vector<LogLine> lines = {}) {
  OpportunityRecord o;
  o.file = "Notes/brimlo/maps/acme/opportunities/" + slug + ".md";
  o.title = "Deal " + slug;
  o.slug = std::move(slug);
  o.parties = std::move(parties);
  o.status = std::move(status);
  o.log = std::move(lines);
  a.opportunities.push_back(std::move(o));
  return a.opportunities.back();
}

}  // namespace tavrin::decisions::screen_tests
