/*
 * Builds the controls and the inspector around the radar and writes all of its panels as JSON. The
 * page's options become a `RadarSelection`, `build_radar_panels` combines it with the map screen
 * and the scheme's words, and `radar_panels_json` serialises the result. The inspector branches on
 * the pressed target: a cell, the market, or a hint for the rest. Text is settled while building,
 * so the JSON step only copies values and writes absent ones as null.
 */
#include "decisions/other_editions/naf_panels/radar_panels.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "decisions/i18n/plural_text.h"
#include "decisions/other_editions/life_records/scheme_words.h"
#include "decisions/other_editions/naf_draw/entry.h"
#include "decisions/other_editions/naf_draw/radar/sector_label.h"
#include "decisions/other_editions/naf_panels/board_utils.h"
#include "text/case.h"
#include "text/number_text.h"

namespace tavrin::decisions {
namespace {

using json = nlohmann::json;

// The first letter upper-cased, the rest as it is.
std::string first_letter_upper(std::string_view text) {
  // Only ASCII a to z is changed. Text that starts with a digit or a multi-byte UTF-8 character is
  // returned untouched, so no character is split.
  if (text.empty() || text.front() < 'a' || text.front() > 'z') return std::string(text);
  std::string out(text);
  out.front() = static_cast<char>(out.front() - 'a' + 'A');
  return out;
}

// Words a count by how certain it is: an exact 12 becomes "12", a lower bound of 12 starts "At
// least 12", and a count without a number says that it is unknown.
std::string count_line(const Count& count) {
  const auto n = count.n();
  if (!n) return first_letter_upper("unknown \u2014 no source counts this cell");
  if (count.state() == Count::State::exact) return std::to_string(*n);
  return first_letter_upper(
      fmt::format("at least {} \u2014 we know {} by name, and no source counts the whole cell", *n, *n));
}

// Describes one sector on either a single ring or the whole inner band. Both cases reduce to a
// list of rings first, so the counting and naming below need no further distinction.
RadarInspector cell_inspector(const MapScreen& view, const MapHit::Cell& hit, const SchemeWords& words,
                              const UiLocale& locale) {
  const Summary& summary = view.summary;
  // `hit.band` holds either the inner band or a ring number, and `inner` must be checked before
  // each `std::get`, which throws on the wrong alternative.
  const bool inner = std::holds_alternative<InnerBand>(hit.band);
  const std::string band = inner ? i18n_text("map", "using_it", {}, locale)
                                 : ring_name(summary.rings, std::get<std::uint64_t>(hit.band));
  std::vector<std::uint64_t> rings;
  if (inner)
    rings.assign(kInnerBandRings.begin(), kInnerBandRings.end());
  else
    rings.push_back(std::get<std::uint64_t>(hit.band));

  const std::string label = radar_kind_label(hit.sector, words.sector_labels);
  // Leaves out the owner, which only the title shows; the ask button at the end uses this shorter
  // form.
  const std::string subject = fmt::format("{}{}{}", label, kPanelDot, band);
  RadarInspector out;
  out.kind = "cell";
  out.title = hit.owner
                  ? fmt::format("{}{}{}{}{}", label, kPanelDot, title_case_words(*hit.owner), kPanelDot, band)
                  : subject;

  std::vector<Count> counts;
  // An ordered map merges the kinds of several rings and fixes their order by key: 2 of a kind on
  // ring 5 and 1 on ring 6 become a single 3.
  std::map<std::string, std::uint64_t> by_kind;
  bool any_kinds = false;
  std::uint64_t paying = 0;
  std::uint64_t anonymous = 0;
  for (const std::uint64_t ring : rings) {
    const Cell* cell = summary_cell(summary, hit.sector, ring);
    // A ring without a cell counts as unknown, not zero. With exact 3 on ring 5, exact 2 on ring 6
    // and no cells on 7 and 8, the band reads "At least 5".
    counts.push_back(cell ? cell->count : Count::unknown());
    if (!cell) continue;
    any_kinds = any_kinds || !cell->by_kind.empty();
    for (const auto& [kind, n] : cell->by_kind) by_kind[kind] += n;
    paying += cell->paying;
    anonymous += cell->anonymous;
  }
  // The count line is always present and comes first, so the detail is never empty; the lines
  // after it appear only when they have something to say.
  std::vector<std::string> lines{count_line(sum_estimates(counts))};
  if (any_kinds) {
    std::vector<std::string> kinds;
    for (const auto& [kind, n] : by_kind)
      kinds.push_back(
          fmt::format("{} {}", n, text::to_lower(map_label_or_words(kind, words.kind_labels_singular))));
    lines.push_back(fmt::format("{}", fmt::join(kinds, ", ")));
  }
  if (paying > 0)
    lines.push_back(plural_count_text("map", "n_pay", static_cast<std::int64_t>(paying), {}, locale));
  if (anonymous > 0)
    lines.push_back(i18n_text("map", "anon_counted", {{"count", std::to_string(anonymous)}}, locale));

  // Points into the summary's parties instead of copying them, which holds because the view is
  // const and outlives this call.
  std::vector<const PlacedParty*> named;
  for (const PlacedParty& party : summary.parties)
    if (party.sector == hit.sector && std::ranges::find(rings, party.placement.ring) != rings.end())
      named.push_back(&party);
  // Parties on lower rings come first, then by name in byte order. Being stable, the sort keeps
  // the summary's order for two parties with the same ring and name.
  std::ranges::stable_sort(named, [](const PlacedParty* a, const PlacedParty* b) {
    if (a->placement.ring != b->placement.ring) return a->placement.ring < b->placement.ring;
    return a->name < b->name;
  });
  if (!named.empty()) {
    std::vector<std::string> names;
    // At most five names are listed. Because the cut comes after the sort, on the inner band the
    // lowest rings fill the list first.
    for (std::size_t i = 0; i < named.size() && i < 5; ++i) names.push_back(named[i]->name);
    lines.push_back(
        i18n_text("map", "named_list", {{"names", fmt::format("{}", fmt::join(names, ", "))}}, locale));
  }
  out.detail = fmt::format("{}", fmt::join(lines, kPanelDot));
  out.open_sector = OpenSector{i18n_text("map", "open_sector", {{"sector", label}}, locale), hit.sector};
  out.ask = ask_about_button(subject, locale);
  return out;
}

// Titles the market from its full record if there is one, else from the bare estimate, else as
// unknown. `detail` and `open_sector` stay unset, since there is no cell to break down and no
// sector to open.
RadarInspector market_inspector(const MapScreen& view, const UiLocale& locale) {
  const Summary& summary = view.summary;
  RadarInspector out;
  out.kind = "market";
  const Market* market = summary.market ? &*summary.market : nullptr;
  if (market || summary.market_estimate) {
    // Reading the estimate is valid here: without a market record, the enclosing condition can
    // only have held because the estimate is set.
    const std::uint64_t count = market ? market->count : *summary.market_estimate;
    const std::string what =
        market && !market->what.empty() ? market->what : i18n_text("map", "market_people", {}, locale);
    out.title =
        i18n_text("map", "market_about", {{"count", text::group_thousands(count)}, {"what", what}}, locale);
    // Only a full record has a source to cite, so a title built from the bare estimate ends
    // without one.
    if (market)
      out.title += " " + i18n_text("map", "market_source",
                                   {{"source", fmt::format("{}{}{}", market->source.scheme, kPanelDot,
                                                           market->source.reference)}},
                                   locale);
  } else {
    out.title = i18n_text("map", "market_unknown", {}, locale);
  }
  out.ask = ask_about_button(i18n_text("map", "the_market", {}, locale), locale);
  return out;
}

// Unset optionals are written as null instead of being left out, so `detail` and `open_sector` are
// present for all inspector kinds.
json inspector_json(const RadarInspector& inspector) {
  json out{{"kind", inspector.kind},
           {"title", inspector.title},
           {"detail", inspector.detail ? json(*inspector.detail) : json()}};
  out["open_sector"] = inspector.open_sector ? json{{"label", inspector.open_sector->label},
                                                    {"sector", inspector.open_sector->sector}}
                                             : json();
  put_ask(out, inspector.ask);
  return out;
}

// `moves` is always an array, empty when nobody moved, while `flow` is null as a whole when the
// panel has none. A reader must test `flow` before reaching for its bars.
json side_json(const SidePanel& side) {
  json out = json::object();
  put_title_tail(out, "moved", side.moved);
  out["nobody_moved"] = side.nobody_moved ? json(*side.nobody_moved) : json();
  json moves = json::array();
  for (const MoveLine& move : side.moves)
    moves.push_back(json{{"slug", move.slug},
                         {"initials", move.initials},
                         {"name", move.name},
                         {"change", move.change},
                         {"inward", move.inward},
                         {"because", move.because ? json(*move.because) : json()},
                         {"cite", move.cite ? json(*move.cite) : json()}});
  out["moves"] = std::move(moves);
  if (side.flow) {
    json flow = json::object();
    put_title_tail(flow, "head", side.flow->head);
    json bars = json::array();
    for (const FlowBar& bar : side.flow->bars)
      bars.push_back(json{{"label", bar.label},
                          {"count", bar.count},
                          {"fraction", json_number(bar.fraction)},
                          {"outward", bar.outward}});
    flow["bars"] = std::move(bars);
    flow["not_counted"] = side.flow->not_counted ? json(*side.flow->not_counted) : json();
    out["flow"] = std::move(flow);
  } else {
    out["flow"] = json();
  }
  put_sources(out, side.sources);
  return out;
}

}  // namespace

RadarSelection radar_selection(const ViewOpts& options) {
  RadarSelection selection;
  // Without a pressed target `hit` stays empty, which later gives the hint inspector.
  if (options.selection) selection.hit = parse_map_hit(*options.selection);
  selection.kind = options.kind;
  selection.who_pays = options.who_pays;
  selection.inner_open = options.inner_open;
  return selection;
}

std::vector<ViewToggle> kind_toggles(std::string_view first_label, const std::optional<std::string>& chosen,
                                     const SchemeWords& words) {
  // The first chip has no key and is on exactly when no kind is chosen.
  std::vector<ViewToggle> toggles{{std::nullopt, std::string(first_label), !chosen}};
  // The singular labels decide which kinds appear and in what order; the plural list is only
  // searched for wording. A scheme with fewer than four kinds gets fewer chips.
  for (std::size_t i = 0; i < words.kind_labels_singular.size() && i < 4; ++i) {
    const std::string& kind = words.kind_labels_singular[i].first;
    const auto plural =
        std::ranges::find(words.kind_labels, kind, &std::pair<std::string, std::string>::first);
    // An empty plural label is treated like a missing one, so a kind labelled "Partner" without a
    // plural shows as "Partners".
    std::string label = plural != words.kind_labels.end() && !plural->second.empty()
                            ? plural->second
                            : map_label_or_words(kind, words.kind_labels_singular) + "s";
    // An empty `chosen` equals no kind. A chosen kind beyond the first four matches no chip, and
    // the first chip is off as well.
    toggles.push_back({kind, std::move(label), chosen == kind});
  }
  return toggles;
}

// Picks the inspector by the type of the pressed target. No target, or one that is neither a cell
// nor the market, ends at the hint, which has only a title.
RadarInspector radar_inspector(const MapScreen& view, const std::optional<MapHit>& hit,
                               const SchemeWords& words, const UiLocale& locale) {
  if (hit) {
    if (const auto* cell = std::get_if<MapHit::Cell>(&hit->target))
      return cell_inspector(view, *cell, words, locale);
    if (std::holds_alternative<MapHit::Market>(hit->target)) return market_inspector(view, locale);
  }
  return RadarInspector{"hint", i18n_text("map", "inspector_hint", {}, locale), std::nullopt, std::nullopt,
                        std::nullopt};
}

// Gathers the panels from one view, one set of words and one locale, so they agree with each
// other. Each field is computed independently, and the selection affects only the controls and the
// inspector.
RadarPanels build_radar_panels(const MapScreen& view, const RadarSelection& selection,
                               const SchemeWords& words, const UiLocale& locale) {
  RadarPanels panels;
  panels.kinds = kind_toggles(i18n_text("map", "everyone", {}, locale), selection.kind, words);
  panels.who_pays = {words.paying_label, selection.who_pays};
  panels.inner = {words.open_inner_label, selection.inner_open};
  panels.inspector = radar_inspector(view, selection.hit, words, locale);
  panels.sector_buttons = radar_sector_buttons(view, words, locale);
  panels.side = radar_side_panel(view, words, locale);
  panels.problems = radar_problems(view.summary.problems, locale);
  return panels;
}

// The two switches and the kind chips are nested under "controls"; the other panels sit at the top
// level. Renaming a key here changes what the page reads, even though the structs stay the same.
json radar_panels_json(const RadarPanels& panels) {
  json controls = json::object();
  put_toggles(controls, "kinds", panels.kinds);
  put_switch(controls, "who_pays", panels.who_pays);
  put_switch(controls, "inner", panels.inner);
  json buttons = json::array();
  for (const SectorButton& button : panels.sector_buttons)
    buttons.push_back(json{{"sector", button.sector},
                           {"title", button.title},
                           {"value", button.value},
                           {"unknown", button.unknown},
                           {"sub", button.sub}});
  json out{{"controls", std::move(controls)}, {"inspector", inspector_json(panels.inspector)}};
  out["sector_buttons"] = std::move(buttons);
  out["side"] = side_json(panels.side);
  put_problems(out, panels.problems);
  return out;
}

}  // namespace tavrin::decisions
