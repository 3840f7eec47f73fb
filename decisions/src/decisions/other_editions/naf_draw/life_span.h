// The time axis of the life view: the window of months a map's graph is built for, the span of
// days the axis covers and where a day stands on it. Dates are read on their first ten
// characters, so "2025-03-14T09:00" is 14 March 2025.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::decisions {

struct MapGraph;

// The day number of the text's first ten characters (naf_parse_date); none when they are no date.
std::optional<std::int64_t> life_date(std::string_view text);

// The first day of the month eight months before the date's month ("2026-01-15" gives
// "2025-05-01"); a text that is no date comes back unchanged.
std::string life_window_start(std::string_view date);

// `None` when there is nothing to draw.
enum class TickScale : std::uint8_t { Months, Weeks, None };

struct TimeSpan {
  std::int64_t start = 0;  // day numbers
  std::int64_t end = 0;
  TickScale scale = TickScale::None;
  friend bool operator==(const TimeSpan&, const TimeSpan&) = default;
};

// Focused on a node whose first touch reads: three weeks before that touch (not before the
// graph's start) to six weeks after today, in weeks. Otherwise the graph's start to the later
// of today + 120 days and the latest planned asset + 14 days, in months. `None` when the
// graph's start or today does not read.
TimeSpan life_time_span(const MapGraph& graph, std::string_view today, std::optional<std::string_view> focus);

// The x of a day: 250 at the span's start to 990 at its end, days outside it held at the edges.
double life_pos(const TimeSpan& span, std::int64_t day);

}  // namespace tavrin::decisions
