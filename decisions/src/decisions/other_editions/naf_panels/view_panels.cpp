/*
 * Picks the panels for one map view by comparing its name. Three views hand over to their own
 * builders, while the relationship map and the life view are assembled here as one JSON object of
 * switches and fixed texts. Nothing is kept between calls.
 */
#include "decisions/other_editions/naf_panels/view_panels.h"

#include <nlohmann/json.hpp>

#include "decisions/other_editions/naf_draw/entry.h"
#include "decisions/other_editions/naf_panels/board_panels.h"
#include "decisions/other_editions/naf_panels/radar_panels.h"
#include "decisions/other_editions/naf_panels/stages_panels.h"
#include "decisions/other_editions/naf_panels/view_records.h"

namespace tavrin::decisions {

std::optional<nlohmann::json> build_view_panels(std::string_view view, const ViewOpts& options,
                                                const SchemeWords& words, const UiLocale& locale,
                                                const MapScreen& screen,
                                                const std::set<std::string>& open_subjects) {
  if (view == "map")
    return radar_panels_json(build_radar_panels(screen, radar_selection(options), words, locale));
  if (view == "board") return build_board_panels(screen, locale);
  if (view == "stages") return build_stages_panels(options, words, locale, screen, open_subjects);
  // Unknown names leave here, so the lines below serve two views only. The caller gets nullopt for
  // them, which differs from an empty object or a JSON null.
  if (view != "network" && view != "lifelines") return std::nullopt;
  nlohmann::json panels = nlohmann::json::object();
  put_switch(panels, "show_people", {"Show named people", options.show_people});
  // The life view ends with the people switch; the archived switch, legend and hint are added for
  // "network" alone.
  if (view == "lifelines") return panels;
  put_switch(panels, "show_archived", {"Show archived", options.show_archived});
  panels["legend"] =
      "Filled circle: a place you own \u00b7 open circle: a page, post, issue or event \u00b7 dashed: "
      "planned, not "
      "yours, or not counted \u00b7 grey dashed: anonymous visitors \u00b7 line width: people who followed "
      "it";
  panels["hint"] =
      "Click a thing to see its numbers and where they come from. Thicker lines carried more people; dashed "
      "lines "
      "exist but nothing counts them.";
  return panels;
}

}  // namespace tavrin::decisions
