// The run brief: the one text an unattended round's agent is started with. It says what the
// round is for (the body of its cadence, in a frame that names the time, the vault and the
// app), how to call the app's tools and how to mark the questions it raises. The round start
// joins it with the language, map, caller's and period sections (assemble_run_brief) and then
// adds the arguments-file line itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "decisions/i18n/language_setting.h"
#include "utils/app_names.h"
#include "workers/dreamer/dreamer_cadence.h"

namespace tavrin::workers {

// When and where a round starts, as its brief shows it.
struct BriefStart {
  std::string now;    // local time, RFC 3339
  std::string today;  // local date, "%Y-%m-%d"
  std::filesystem::path vault;
  std::string app_name = utils::app_name();  // the product name the frames show
};

// The brief of the cadence without the start's additions. `era` is used by biography rounds
// only; the monthly brief is the one without a chosen month.
std::string build_run_brief(DreamerCadence cadence, const BriefStart& start,
                            const SelectedEra* era = nullptr);

// The monthly brief. `period` is the chosen month (YYYY-MM); one that is not exactly that,
// does not read as a date or lies after today is not used, and the month before today's is
// written instead.
std::string month_brief(const BriefStart& start, std::optional<std::string_view> period);

// The month the monthly brief writes (see month_brief), and whether the person chose it. The
// month is empty when today does not read as a date either.
struct BriefMonth {
  std::string month;
  bool chosen = false;
};
BriefMonth brief_month(std::string_view today, std::optional<std::string_view> period);

// The closing tail: the app's tools and the question attribution for `cadence_word`.
std::string brief_tail(std::string_view cadence_word, std::string_view app_name);

// The section "### The app's tools" alone; other agent prompts of the service use it too.
std::string app_tools_brief_section();

// The period-close round's section on the chosen period (trimmed).
std::string period_close_section(std::string_view period);

// The growth round's line for one map (a kebab slug).
std::string one_map_scan_line(std::string_view map);

// What a round start brings to its brief.
struct RunBriefRequest {
  DreamerCadence cadence = DreamerCadence::narrative;
  BriefStart start;
  std::optional<SelectedEra> era;
  std::optional<std::string> brief;   // the caller's extra instructions
  std::optional<std::string> period;  // YYYY-MM, YYYY-Qn or YYYY
  std::optional<std::string> map;     // the map, or the studio of a studio round
};

// The brief with the start's additions, each after a blank line: the language section for
// `locale`, the one-map line (growth) or the studio's preamble (studio) when the map is a
// kebab slug, the caller's brief trimmed when it is not empty, and the period section (period
// close with a period). The arguments-file line is the start's own.
std::string assemble_run_brief(const RunBriefRequest& request, const decisions::LocaleSettingState& locale);

// The person's language setting as the configuration holds it now; unreadable when the
// configuration cannot be read.
decisions::LocaleSettingState configured_locale_state();

}  // namespace tavrin::workers
