// An opportunity: a deal a map works on with one or more parties (a sale, a partnership, an
// investment, a pilot). One file in the map's opportunities folder; like a party it has no
// stored ring, and its `## Log` takes the party event words.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "decisions/other_editions/naf_records/log_lines.h"
#include "decisions/other_editions/naf_records/map_folders.h"
#include "decisions/other_editions/naf_records/map_scheme.h"
#include "decisions/other_editions/naf_records/party_record.h"
#include "decisions/other_editions/naf_records/problem.h"

namespace tavrin::decisions {

struct OpportunityRecord {
  Amounts amounts;
  std::string slug;
  std::string file;
  std::string title;  // the slug when absent
  std::string kind;   // "deal", "partnership", "investment", "pilot", "other" or "unknown"
  std::vector<std::string> parties;
  std::string sector;  // a sector of the scheme or "unknown"
  std::string status;  // "open" (also when absent), "won", "lost" or "unknown"
  std::vector<LogLine> log;
  std::optional<std::string> owner;
  std::optional<std::string> part_of;  // another opportunity's slug
  std::optional<std::string> next_step;
  std::optional<std::string> next_step_talk;
  std::optional<std::string> next_step_by;
  std::optional<std::string> due;  // a valid date
  friend bool operator==(const OpportunityRecord&, const OpportunityRecord&) = default;
};
template <class V>
void describe(V& v, OpportunityRecord& r) {
  using codec::field;
  v.record("OpportunityRecord");
  v(field("amounts", r.amounts));
  v(field("slug", r.slug));
  v(field("file", r.file));
  v(field("title", r.title));
  v(field("kind", r.kind));
  v(field("parties", r.parties));
  v(field("sector", r.sector));
  v(field("status", r.status));
  v(field("log", r.log));
  v(field("owner", r.owner));
  v(field("part_of", r.part_of));
  v(field("next_step", r.next_step));
  v(field("next_step_talk", r.next_step_talk));
  v(field("next_step_by", r.next_step_by));
  v(field("due", r.due));
}

// Reads one opportunity file, appending its problems.
OpportunityRecord parse_opportunity_record(const RecordText& file, const MapScheme& scheme,
                                           Problems& problems);

}  // namespace tavrin::decisions
