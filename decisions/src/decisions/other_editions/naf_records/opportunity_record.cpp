/*
 * Reads one opportunity file into an `OpportunityRecord`, using key readers shared with party
 * records. A reader that finds something wrong appends to the one problem list and the parse
 * carries on, so problems come out in the order of the calls.
 */
#include "decisions/other_editions/naf_records/opportunity_record.h"

#include <array>

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/other_editions/naf_records/record_keys.h"

namespace tavrin::decisions {
namespace {

constexpr std::array<std::string_view, 5> kKinds{"deal", "partnership", "investment", "pilot", "other"};
constexpr std::array<std::string_view, 3> kStatuses{"open", "won", "lost"};

}  // namespace

OpportunityRecord parse_opportunity_record(const RecordText& file, const MapScheme& scheme,
                                           Problems& problems) {
  const RecordKeys keys(file);
  OpportunityRecord out;
  check_record_kind(keys, "opportunity", problems);
  report_ring_key(keys, problems);
  out.slug = record_slug(file.path);
  out.file = file.path;
  // The slug must already be set, as it is the fallback title.
  out.title = keys.value("title").value_or(out.slug);
  // With no default given, a missing `kind` is reported and becomes `unknown`, while a missing
  // `status` below becomes `open` without a problem.
  out.kind = read_enum_field(keys, "kind", kKinds, std::nullopt, problems);
  out.parties = read_list_field(keys, "parties");
  out.sector = read_sector(keys, scheme, problems);
  out.owner = keys.value("owner");
  out.status = read_enum_field(keys, "status", kStatuses, "open", problems);
  out.part_of = keys.value("part_of");
  out.amounts = read_amounts(keys, problems);
  out.next_step = keys.value("next_step");
  out.next_step_talk = read_next_step_talk(keys, problems);
  out.next_step_by = read_next_step_by(keys, problems);
  out.due = read_date_field(keys, "due", problems);
  out.log = parse_log_section(
      file, [&](std::string_view word) { return is_party_event(scheme, word); }, problems);
  return out;
}

}  // namespace tavrin::decisions
