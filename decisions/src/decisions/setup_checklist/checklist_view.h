// The set-up screen as one JSON object, which the page draws as it stands: the held answer, the
// heading, the settled row, a row per gate that asks the person (with its phrase), the
// self-checks, the hand-over, the report line and the page's words. Pure: the caller reads the
// locale, the configured Claude back end and whether Codex is the harness.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "decisions/i18n/locale.h"
#include "decisions/setup_checklist/setup_facts.h"

namespace tavrin::decisions {

// The view for this edition: members `heading`, `answer`, `rows`, `engine_stalled`, `checks`,
// `remedy`, `browser`, `handover`, `next_phase`, `report`, `escape_hatch` and `words`. The
// back end is passed as stored (untrimmed). Never fails: a missing text shows as its marker.
nlohmann::json render_setup_checklist(const Facts& facts, const UiLocale& locale, std::string_view backend,
                                      bool codex);

}  // namespace tavrin::decisions
