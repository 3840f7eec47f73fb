// The ways the rest of the program reads a map as a whole: its screen (summary and board) on a
// day, its graph over a window of days, the next steps the agent promised that are now due,
// the block that tells the agents where each growth map's team keeps its work, and a few small
// readers of a map file. Nothing here reads files or keeps state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "decisions/other_editions/naf_records/asset_record.h"
#include "decisions/other_editions/naf_records/citation.h"
#include "decisions/other_editions/naf_records/map_analysis.h"
#include "decisions/other_editions/naf_records/map_folders.h"
#include "decisions/other_editions/naf_records/map_scheme.h"
#include "decisions/other_editions/naf_records/map_screen.h"

namespace tavrin::decisions {

// None when the map has no map.md or `today` is not a date. `past_days` sets how far back the
// board's movement reaches; `ring_names` name the scheme's rings for a map without its own.
std::optional<MapScreen> build_map_view(const MapScheme& scheme, const NotesSnapshot& notes,
                                        std::string_view map, std::string_view today, std::int64_t past_days,
                                        std::span<const std::string> ring_names = {});
std::optional<MapScreen> growth_map_view(const NotesSnapshot& notes, std::string_view map,
                                         std::string_view today, std::int64_t past_days);
// The screen of a map analysed already, as build_map_view gives it; none when `today` is not a
// date. For callers that draw the map's graph from the same analysis.
std::optional<MapScreen> map_view_of(const MapAnalysis& analysis, std::string_view today,
                                     std::int64_t past_days);

// Whether a graph can be drawn over `first`..`last`: both are dates and `first` is not after
// `last`.
bool map_graph_window_reads(std::string_view first, std::string_view last);

// The analysed map for a graph over `first`..`last`: none when a date does not read, `first`
// sorts after `last`, or the map has no map.md.
std::optional<MapAnalysis> analyse_map_for_window(const MapScheme& scheme, const NotesSnapshot& notes,
                                                  std::string_view map, std::string_view first,
                                                  std::string_view last,
                                                  std::span<const std::string> ring_names = {});

// The map's graph over the window, as `build_graph(analysis, first, last)` draws it.
template <class BuildGraph>
auto build_map_graph_view(const MapScheme& scheme, const NotesSnapshot& notes, std::string_view map,
                          std::string_view first, std::string_view last,
                          std::span<const std::string> ring_names, BuildGraph&& build_graph)
    -> std::optional<
        std::invoke_result_t<BuildGraph&, const MapAnalysis&, std::string_view, std::string_view>> {
  auto analysis = analyse_map_for_window(scheme, notes, map, first, last, ring_names);
  if (!analysis) return std::nullopt;
  return build_graph(*analysis, first, last);
}
template <class BuildGraph>
auto growth_map_graph_view(const NotesSnapshot& notes, std::string_view map, std::string_view first,
                           std::string_view last, BuildGraph&& build_graph) {
  return build_map_graph_view(growth_map_scheme(), notes, map, first, last, {},
                              std::forward<BuildGraph>(build_graph));
}

// A next step the agent itself promised, due on or before today.
struct AgentStep {
  std::string file;
  std::string name;  // the party's who, or the deal's title
  std::string next_step;
  std::string due;  // as written
  friend bool operator==(const AgentStep&, const AgentStep&) = default;
};
std::vector<AgentStep> due_agent_next_steps(const MapAnalysis& analysis, std::string_view today);

// The paragraph of the agents' round instructions that says, for each growth map, where its
// team's work goes (`shared:` in its map.md); empty without growth maps.
std::string team_work_block(const NotesSnapshot& notes);

// The absolute folders of the map file's `shared` list, remarks in brackets cut off.
std::vector<std::string> map_shared_paths(std::string_view map_text);

// The date of "first_scan: done YYYY-MM-DD" in the map file's frontmatter.
std::optional<std::string> first_scan_done_date(std::string_view map_text);

// Lower case ASCII letters and digits, every other run of characters one "-", none at the ends.
std::string slugify(std::string_view text);

// An asset's counted pieces as a graph node.
struct AssetPiecesNode {
  std::string id;  // "a:" and the asset's slug
  std::uint64_t count = 0;
  std::string what;
  Citation source;
  friend bool operator==(const AssetPiecesNode&, const AssetPiecesNode&) = default;
};
std::optional<AssetPiecesNode> asset_pieces_node(const AssetRecord& asset);

}  // namespace tavrin::decisions
