/*
 * Turns the text of one opportunity file into a record, key by key, with the log section last.
 * Faults are added to `problems` and do not stop the reading, so a record always comes back, and
 * the order of the calls sets the order of the messages.
 */
#include "decisions/naf_records/opportunity_record.h"

#include <array>

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/naf_records/record_keys.h"

namespace tavrin::decisions {
namespace {

constexpr std::array<std::string_view, 5> kKinds{"deal", "partnership", "investment", "pilot", "other"};
constexpr std::array<std::string_view, 3> kStatuses{"open", "won", "lost"};

}  // namespace

OpportunityRecord parse_opportunity_record(const RecordText& file, const MapScheme& scheme,
                                           Problems& problems) {
  OpportunityRecord out;
  check_record_kind(file, "opportunity", problems);
  report_ring_key(file, problems);
  out.slug = record_slug(file.path);
  out.file = file.path;
  // The slug must be set by now, as it stands in for a missing title.
  out.title = card_frontmatter_value(file.text, "title").value_or(out.slug);
  // No default is given, so a missing kind becomes "unknown" with a problem, whereas a missing
  // status below is quietly "open".
  out.kind = read_enum_field(file, "kind", kKinds, std::nullopt, problems);
  out.parties = read_list_field(file.text, "parties");
  out.sector = read_sector(file, scheme, problems);
  out.owner = card_frontmatter_value(file.text, "owner");
  out.status = read_enum_field(file, "status", kStatuses, "open", problems);
  out.part_of = card_frontmatter_value(file.text, "part_of");
  out.amounts = read_amounts(file, problems);
  out.next_step = card_frontmatter_value(file.text, "next_step");
  out.next_step_talk = read_next_step_talk(file, problems);
  out.next_step_by = read_next_step_by(file, problems);
  out.due = read_date_field(file, "due", problems);
  out.log = parse_log_section(
      file, [&](std::string_view word) { return is_party_event(scheme, word); }, problems);
  return out;
}

}  // namespace tavrin::decisions
