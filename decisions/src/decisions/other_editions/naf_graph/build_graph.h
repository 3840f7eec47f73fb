// The graph of an analysed map over a window of days, both ends included. Dates are compared
// as "YYYY-MM-DD" texts; the caller has checked that both read and that the start is not after
// the end. Never fails: a record that fits nothing gives no edge, and the analysis has already
// reported it among the problems the graph carries.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "decisions/other_editions/naf_graph/map_graph.h"
#include "decisions/other_editions/naf_records/map_analysis.h"
#include "decisions/other_editions/naf_records/map_folders.h"
#include "decisions/other_editions/naf_records/map_scheme.h"

namespace tavrin::decisions {

MapGraph build_graph(const MapAnalysis& analysis, std::string_view from, std::string_view to);

// The map's graph over `from`..`to` read from the notes; none when a date does not read, the
// start is after the end, or the map has no map.md. `ring_names` name the scheme's rings for a
// map without its own.
std::optional<MapGraph> build_map_graph(const MapScheme& scheme, const NotesSnapshot& notes,
                                        std::string_view map, std::string_view from, std::string_view to,
                                        std::span<const std::string> ring_names = {});
// The same for a growth map, as the map tool asks for it.
std::optional<MapGraph> growth_map_graph(const NotesSnapshot& notes, std::string_view map,
                                         std::string_view from, std::string_view to);

}  // namespace tavrin::decisions
