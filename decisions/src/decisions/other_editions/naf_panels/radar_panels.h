// The words around a map's radar ("map" view): the controls above the drawing (the kind chips and
// the who-pays and inner-rings switches), the inspector of what was pressed (the market or one
// cell of a sector on a ring or on the inner band, with its count and where it comes from), the
// sector buttons, the side panel (who moved closer, the flow between the outer rings, the
// sources) and what could not be read. Pure, in the "map" texts of the screen's locale; it never
// fails: missing names, labels and counts have their fallbacks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "decisions/i18n/locale.h"
#include "decisions/other_editions/naf_draw/palette.h"
#include "decisions/other_editions/naf_panels/view_records.h"
#include "decisions/other_editions/naf_records/map_screen.h"

namespace tavrin::decisions {

// The rings of the radar's inner band, "using it".
inline constexpr std::array<std::uint64_t, 4> kInnerBandRings{5, 6, 7, 8};

struct SchemeWords;
struct ViewOpts;

// What the page pressed and chose, as the radar reads it.
struct RadarSelection {
  std::optional<MapHit> hit;
  std::optional<std::string> kind;
  bool who_pays = false;
  bool inner_open = false;
};
// The radar's reading of the page's options: the clicked target as the drawing reads it.
RadarSelection radar_selection(const ViewOpts& options);

struct OpenSector {
  std::string label;
  std::string sector;
  friend bool operator==(const OpenSector&, const OpenSector&) = default;
};

struct RadarInspector {
  std::string kind;  // "hint", "market" or "cell"
  std::string title;
  std::optional<std::string> detail;
  std::optional<OpenSector> open_sector;
  std::optional<AskPrompt> ask;
  friend bool operator==(const RadarInspector&, const RadarInspector&) = default;
};

struct SectorButton {
  std::string sector;
  std::string title;
  std::string value;
  bool unknown = false;
  std::string sub;
  friend bool operator==(const SectorButton&, const SectorButton&) = default;
};

struct MoveLine {
  std::string slug;
  std::string initials;
  std::string name;
  std::string change;
  bool inward = false;
  std::optional<std::string> because;
  std::optional<std::string> cite;
  friend bool operator==(const MoveLine&, const MoveLine&) = default;
};

struct FlowBar {
  std::string label;
  std::uint64_t count = 0;
  double fraction = 0;
  bool outward = false;
  friend bool operator==(const FlowBar&, const FlowBar&) = default;
};

struct FlowBlock {
  TitleTail head;
  std::vector<FlowBar> bars;
  std::optional<std::string> not_counted;
  friend bool operator==(const FlowBlock&, const FlowBlock&) = default;
};

struct SidePanel {
  TitleTail moved;
  std::optional<std::string> nobody_moved;
  std::vector<MoveLine> moves;
  std::optional<FlowBlock> flow;
  std::optional<SourcesBlock> sources;
  friend bool operator==(const SidePanel&, const SidePanel&) = default;
};

struct RadarPanels {
  std::vector<ViewToggle> kinds;
  ViewSwitch who_pays;
  ViewSwitch inner;
  RadarInspector inspector;
  std::vector<SectorButton> sector_buttons;
  SidePanel side;
  std::optional<ProblemsBlock> problems;
  friend bool operator==(const RadarPanels&, const RadarPanels&) = default;
};

RadarPanels build_radar_panels(const MapScreen& view, const RadarSelection& selection,
                               const SchemeWords& words, const UiLocale& locale);

// The panels as the page reads them: "controls" (kinds, who_pays, inner), "inspector",
// "sector_buttons", "side" and "problems".
nlohmann::json radar_panels_json(const RadarPanels& panels);

// The kind filter: `first_label` with no key (on without a kind chosen), then the words' first
// four party kinds, each under its plural label or its label and "s".
std::vector<ViewToggle> kind_toggles(std::string_view first_label, const std::optional<std::string>& chosen,
                                     const SchemeWords& words);

// What the inspector shows for the selection.
RadarInspector radar_inspector(const MapScreen& view, const std::optional<MapHit>& hit,
                               const SchemeWords& words, const UiLocale& locale);

// One button per sector: how many use the product there (the inner band, rings 5 to 8) and how
// many moved in this week.
std::vector<SectorButton> radar_sector_buttons(const MapScreen& view, const SchemeWords& words,
                                               const UiLocale& locale);
// Who moved closer (inward moves first, then outward ones), the flow and the sources.
SidePanel radar_side_panel(const MapScreen& view, const SchemeWords& words, const UiLocale& locale);
// One line per problem of the map's records; none without problems.
std::optional<ProblemsBlock> radar_problems(const Problems& problems, const UiLocale& locale);

// Where a move's reason was seen, as the side panel cites it: "photo", a link's host, or the
// scheme and the reference up to an "@"; cut to 32 characters.
std::string move_source_label(const Citation& source);

}  // namespace tavrin::decisions
