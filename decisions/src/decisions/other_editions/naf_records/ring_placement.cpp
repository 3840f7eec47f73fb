/*
 * Works out a ring in three passes over the log lines: keep those with a usable date and sort them
 * by day, find the last lapse, then walk them oldest first while tracking the highest ring
 * reached. Both the event's ring and the first-use ring are looked up in the map's own ring list,
 * so a map that moves an event also moves the reach of a lapse. The kept entries point into the
 * caller's lines, which must outlive the call.
 */
#include "decisions/other_editions/naf_records/ring_placement.h"

#include <algorithm>
#include <array>
#include <vector>

#include "decisions/other_editions/naf_records/naf_date.h"

namespace tavrin::decisions {
namespace {

constexpr std::array<std::string_view, 4> kReturningEvents{"renewed", "reordered", "repeat_use",
                                                           "reinvested"};

// The first ring (in ring order) whose events hold `event`, exactly.
std::optional<std::uint64_t> ring_of(const MapRings& rings, std::string_view event) {
  for (std::size_t i = 0; i < rings.rings.size(); ++i) {
    const auto& events = rings.rings[i].events;
    if (std::find(events.begin(), events.end(), event) != events.end()) return i;
  }
  return std::nullopt;
}

struct Dated {
  const LogLine* line;
  std::int64_t day;
};

}  // namespace

Placement place_in_ring(std::span<const LogLine> lines, const MapFile& map, std::string_view today,
                        std::int64_t returning_window_days) {
  const MapRings& rings = map.rings;
  const std::optional<std::int64_t> today_day = naf_parse_date(today);

  std::vector<Dated> kept;
  for (const LogLine& line : lines) {
    const auto day = naf_parse_date(line.date);
    if (day && (!today_day || *day <= *today_day)) kept.push_back({&line, *day});
  }
  // Valid dates have a fixed width, so comparing them as text gives day order. The sort must be
  // stable: within a day the later input line becomes the reason.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Dated& a, const Dated& b) { return a.line->date < b.line->date; });

  std::optional<std::uint64_t> first_use_ring;
  if (rings.scheme && rings.scheme->first_use_event)
    first_use_ring = ring_of(rings, *rings.scheme->first_use_event);
  std::optional<std::string_view> lapse_date;
  // The lines are in date order, so the last assignment leaves the latest lapse.
  for (const Dated& d : kept)
    if (d.line->event == "lapsed") lapse_date = d.line->date;
  const bool lapse_rule = lapse_date && first_use_ring;

  Placement out;
  bool counted = false;
  for (const Dated& d : kept) {
    const auto ring = ring_of(rings, d.line->event);
    if (!ring) continue;
    // A lapse also wipes events of its own day, whatever their input order; rings below first use
    // are untouched.
    if (lapse_rule && *ring >= *first_use_ring && d.line->date <= *lapse_date) continue;
    const bool returning =
        std::find(kReturningEvents.begin(), kReturningEvents.end(), d.line->event) != kReturningEvents.end();
    // With a window of 365, a renewal 365 days old still counts and one 366 days old does not.
    if (returning && today_day && *today_day - d.day > returning_window_days) continue;
    // This must run before the ring is updated: the start date moves only on a strictly higher
    // ring, while the reason below also moves on an equal one.
    if (!counted || *ring > out.ring) out.since = d.line->date;
    if (!counted || *ring >= out.ring) {
      out.ring = *ring;
      out.because = *d.line;
    }
    counted = true;
  }
  if (!rings.rings.empty()) out.ring_name = rings.rings[counted ? out.ring : 0].name;
  return out;
}

}  // namespace tavrin::decisions
