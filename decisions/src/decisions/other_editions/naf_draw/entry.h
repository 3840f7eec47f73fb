// The entry of the map drawings: for one map of a notes snapshot, build its view and draw one of
// its three pictures, the radar ("map"), the relationship map ("network") or the life view
// ("lifelines"). Pure: the caller passes today, the scheme's words and the reader's locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>  // the selection is kept as the page sent it

#include "codec/describe.h"
#include "decisions/i18n/locale.h"
#include "decisions/other_editions/naf_records/map_folders.h"

namespace tavrin::decisions {

struct SchemeWords;

// The options of one drawing request; the desktop page sends them in this JSON form.
struct ViewOpts {
  std::optional<std::string> kind;          // the radar's kind filter
  bool who_pays = false;                    // radar
  bool inner_open = false;                  // radar
  std::optional<nlohmann::json> selection;  // the clicked radar target, read as a MapHit
  bool show_people = false;                 // network and lifelines
  bool show_archived = false;               // network
  std::optional<std::string> focus_party;   // a node id: "p:", "a:" or "c:" and its slug
  std::vector<std::string> expanded;        // lifelines: places listed in full
  std::optional<std::string> sector;        // not drawn from
};

template <class V>
void describe(V& v, ViewOpts& r) {
  using codec::field;
  v.record("ViewOpts");
  v(field("kind", r.kind));
  v(field("who_pays", r.who_pays).or_default());
  v(field("inner_open", r.inner_open).or_default());
  v(field("selection", r.selection));
  v(field("show_people", r.show_people).or_default());
  v(field("show_archived", r.show_archived).or_default());
  v(field("focus_party", r.focus_party));
  v(field("expanded", r.expanded).or_default());
  v(field("sector", r.sector));
}

struct MapScheme;

// The scheme the maps of an edition are read under: the life scheme for the "tavrin" edition's
// words, the growth scheme for any other.
const MapScheme& map_scheme_of(const SchemeWords& words);

// The SVG of `view` ("map", "network" or "lifelines", case counts) of the map, under the life
// scheme when the words are the "tavrin" edition's and the growth scheme otherwise. Nothing when
// the map has no view on `today` (no map, a today that is no date), its graph cannot be built,
// or the view is none of the three; the view is built before the kind is looked at.
std::optional<std::string> draw_map_views(const NotesSnapshot& notes, std::string_view map,
                                          std::string_view view, std::string_view today,
                                          const SchemeWords& words, const UiLocale& locale,
                                          const ViewOpts& options);

}  // namespace tavrin::decisions
