/*
 * Draws one map as SVG text. The map is loaded and analysed under the scheme picked from the
 * words, and the dated screen made from that analysis has to exist whichever picture is asked for.
 * The radar needs only the screen and returns early; the network and life pictures also build a
 * graph from the same analysis, over a window ending today, and take part of their settings from
 * the screen.
 */
#include "decisions/other_editions/naf_draw/entry.h"

#include <nlohmann/json.hpp>

#include "decisions/i18n/drawing_words.h"
#include "decisions/other_editions/life_records/scheme_words.h"
#include "decisions/other_editions/naf_draw/life_span.h"
#include "decisions/other_editions/naf_draw/life_svg.h"
#include "decisions/other_editions/naf_draw/network_svg.h"
#include "decisions/other_editions/naf_draw/radar/radar_svg.h"
#include "decisions/other_editions/naf_graph/build_graph.h"
#include "decisions/other_editions/naf_records/map_view.h"

namespace tavrin::decisions {

const MapScheme& map_scheme_of(const SchemeWords& words) {
  return words.edition == "tavrin" ? life_map_scheme() : growth_map_scheme();
}

std::optional<std::string> draw_map_views(const NotesSnapshot& notes, std::string_view map,
                                          std::string_view view, std::string_view today,
                                          const SchemeWords& words, const UiLocale& locale,
                                          const ViewOpts& options) {
  const MapScheme& scheme = map_scheme_of(words);
  constexpr std::int64_t kWindowDays = 14;
  // The map is read and analysed once: the screen and the graph are both drawn from it.
  const auto loaded = load_map(scheme, notes, map);
  if (!loaded) return std::nullopt;
  const MapAnalysis analysis = analyse_map(scheme, *loaded, words.ring_labels);
  const auto screen = map_view_of(analysis, today, kWindowDays);
  if (!screen) return std::nullopt;

  if (view == "map") {
    RadarSettings settings;
    if (options.selection) settings.hit = parse_map_hit(*options.selection);
    settings.kind = options.kind;
    settings.who_pays = options.who_pays;
    settings.inner_open = options.inner_open;
    return draw_radar_svg(*screen, settings, words, locale);
  }
  // Turning unknown names away here spares building a graph for them, and lets the code after the
  // lifelines branch take "network" for granted.
  if (view != "network" && view != "lifelines") return std::nullopt;

  // For a today of 2025-06-15 the window starts on 2024-10-01, the first day of the month eight
  // months back.
  const std::string from = life_window_start(today);
  if (!map_graph_window_reads(from, today)) return std::nullopt;
  const std::optional<MapGraph> graph = build_graph(analysis, from, today);
  DrawingWords texts = english_drawing_words(words);
  // The words stay the English set; only the language and region come from the reader's locale.
  texts.language = locale.language;
  texts.region = locale.region;
  // No focus party leaves this unset, which is not the same as an empty set. Each branch below may
  // move it away because only one of them runs.
  std::optional<IdSet> focus;
  if (options.focus_party) focus = focus_set(*graph, *options.focus_party);

  if (view == "lifelines") {
    LifeSettings settings = life_drawing_settings(*screen);
    settings.show_people = options.show_people;
    settings.focus = std::move(focus);
    settings.focus_party = options.focus_party;
    // Collecting the ids in a set drops repeats, so "a:x" sent twice expands one place.
    settings.expanded = IdSet(options.expanded.begin(), options.expanded.end());
    settings.today = std::string(today);
    return draw_life_svg(*graph, settings, texts);
  }
  NetworkViewSeed seed = network_view_seed(*screen);
  NetworkSettings settings;
  settings.sectors = std::move(seed.sectors);
  settings.team_owners = std::move(seed.team_members);
  settings.uncounted_sectors = std::move(seed.uncounted_sectors);
  settings.show_people = options.show_people;
  settings.show_archived = options.show_archived;
  settings.focus = std::move(focus);
  settings.today = std::string(today);
  return draw_graph_svg(*graph, settings, texts);
}

}  // namespace tavrin::decisions
