/*
 * Computes the day range of the time axis and maps a day onto an x coordinate. Dates pass through
 * life_date, so text that does not read becomes an empty optional and callers fall back instead of
 * failing. life_time_span settles the range in day numbers, and life_pos places a day within it;
 * no state is kept between calls.
 */
#include "decisions/other_editions/naf_draw/life_span.h"

#include <algorithm>

#include <fmt/format.h>

#include "decisions/other_editions/naf_draw/node_table.h"
#include "decisions/other_editions/naf_records/naf_date.h"
#include "time/civil.h"

namespace tavrin::decisions {

std::optional<std::int64_t> life_date(std::string_view text) {
  return naf_parse_date(text.substr(0, 10));
}

std::string life_window_start(std::string_view date) {
  const auto day = life_date(date);
  if (!day) return std::string(date);
  const timefmt::Date d = timefmt::civil_from_days(*day);
  // Counting in whole months lets the step back borrow from the year: 2026-01 gives 24312 - 8 =
  // 24304, which is year 2025 with remainder 4, so May.
  const std::int64_t index = std::int64_t{d.year} * 12 + (d.month - 1) - 8;
  // Integer division truncates toward zero, so a negative index is shifted to round down: -6 gives
  // -17 / 12 = -1, and then month 7.
  const std::int64_t year = index >= 0 ? index / 12 : (index - 11) / 12;
  return fmt::format("{:04}-{:02}-01", year, index - year * 12 + 1);
}

TimeSpan life_time_span(const MapGraph& graph, std::string_view today,
                        std::optional<std::string_view> focus) {
  const auto start = life_date(graph.from);
  const auto now = life_date(today);
  if (!start || !now) return {};
  if (focus) {
    // The first node of that id, as the node table would find it.
    const auto it =
        std::ranges::find_if(graph.nodes, [&](const GraphNode& n) { return node_view(n).id == *focus; });
    if (it != graph.nodes.end())
      if (const auto first_touch = node_view(*it).first_touch)
        if (const auto first = life_date(*first_touch))
          return {std::max(*start, *first - 21), *now + 42, TickScale::Weeks};
  }
  std::int64_t latest = *now;
  bool any = false;
  for (const auto& node : graph.nodes) {
    const auto* asset = std::get_if<AssetNode>(&node.kind);
    if (!asset || !asset->planned) continue;
    if (const auto day = life_date(*asset->planned)) {
      latest = any ? std::max(latest, *day) : *day;
      any = true;
    }
  }
  return {*start, std::max(*now + 120, latest + 14), TickScale::Months};
}

double life_pos(const TimeSpan& span, std::int64_t day) {
  // The floor of one day keeps the division below defined when a span starts and ends on the same
  // day.
  const std::int64_t length = std::max<std::int64_t>(span.end - span.start, 1);
  const std::int64_t offset = std::clamp<std::int64_t>(day - span.start, 0, length);
  return 250 + static_cast<double>(offset) / static_cast<double>(length) * 740;
}

}  // namespace tavrin::decisions
