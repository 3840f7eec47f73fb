// The panels beside a map's drawing, by view: the radar's ("map"), the board's, the stages', and
// the fixed switches and texts of the relationship map ("network") and the life view
// ("lifelines"). The view's name is compared exactly; any other name has no panels.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "decisions/i18n/locale.h"
#include "decisions/other_editions/naf_records/map_screen.h"

namespace tavrin::decisions {

struct SchemeWords;
struct ViewOpts;

// `open_subjects` (the `about` of the open question cards) is read by "stages" only.
std::optional<nlohmann::json> build_view_panels(std::string_view view, const ViewOpts& options,
                                                const SchemeWords& words, const UiLocale& locale,
                                                const MapScreen& screen,
                                                const std::set<std::string>& open_subjects);

}  // namespace tavrin::decisions
