// The long fixed bodies of the run briefs, their words in workers/dreamer/texts/ so the wording
// agents read can be reviewed in one place. Used by run_briefs.cpp only.
#pragma once

#include <string>
#include <string_view>

#include "workers/dreamer/dreamer_cadence.h"

namespace tavrin::workers::brief_texts {

// The body of a cadence that runs in the cron frame (narrative, detective, weekly, biography
// without an era, period close, after close before its edition's changes, nightly check);
// empty for the others.
std::string_view cron_body(DreamerCadence cadence);

// The first chapter's body for the era; `places` and `people` are already joined or replaced.
std::string first_chapter_body(const SelectedEra& era, std::string_view places, std::string_view people);

// The monthly body.
std::string month_body(std::string_view month, std::string_view year, std::string_view month_number,
                       std::string_view lead, std::string_view now);
std::string month_lead_chosen(std::string_view month);
std::string month_lead_default(std::string_view month);

// The one-text briefs, opening included, without their tails.
std::string first_run_brief(std::string_view now, std::string_view today, std::string_view vault);
std::string money_round_text(std::string_view now, std::string_view today, std::string_view vault);
std::string map_scan_text(std::string_view now, std::string_view today, std::string_view vault);
std::string studio_text(std::string_view now, std::string_view today, std::string_view vault);

}  // namespace tavrin::workers::brief_texts
