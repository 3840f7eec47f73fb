// The words of a map's stages ("stages" view): the rings as a funnel, each with how many are in
// it and how sure that number is, a bar, who moved in lately, which sectors no source counts
// there and the named people of the ring, narrowed by a sector and a kind. Pure; the count texts
// are fixed English, the rows' and the filters' words the map's.
#pragma once

#include <set>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "decisions/i18n/locale.h"
#include "decisions/other_editions/naf_records/map_screen.h"

namespace tavrin::decisions {

struct SchemeWords;
struct ViewOpts;

// "sectors" and "kinds" (the filters), "stages" (one per ring but ring 0, in ring order) and
// "footer". `open_subjects` are the `about` values of the open question cards: the rows of those
// parties need the person.
nlohmann::json build_stages_panels(const ViewOpts& options, const SchemeWords& words, const UiLocale& locale,
                                   const MapScreen& view, const std::set<std::string>& open_subjects);

}  // namespace tavrin::decisions
