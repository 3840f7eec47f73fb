// The commands around first run: making the vault (`create_vault`), the hand-over marker
// (`first_run_finished_now`), the report line under a first-run screen, the milestone hook that
// records nothing, a card's age as a number and a unit, a line typed into the open pane, and the
// start of a period close through the service. `first_run_on_screen` is the shell's own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "decisions/setup_checklist/checklist_names.h"
#include "desktop/dispatcher.h"

namespace tavrin::desktop {

// An age in the largest unit that fits: below a minute in seconds, then minutes, hours, days,
// weeks, months (2,629,746 s) and years (31,556,952 s), each count truncated. A negative age is 0.
struct RelativeAge {
  std::uint64_t n = 0;
  std::string_view unit;  // "second", "minute", "hour", "day", "week", "month" or "year"
  bool operator==(const RelativeAge&) const = default;
};
RelativeAge relative_age(std::int64_t secs);

// The phase a page names, case counting: "setup", "readBack", "working"; any other text, as
// "question" itself, is the question phase.
decisions::NextPhase report_phase_named(std::string_view phase);

// The JSON body that asks the service for a period close: cadence "period-close", the period as
// given, and `books` trimmed when it is there and not blank.
std::string start_close_body(std::string_view period, const std::optional<std::string>& books);

// Writes "finished at unix {secs}\n" to the vault's first-run-done marker, making its folders:
// "{folder}: {error}" or "{marker}: {error}" on failure. An existing marker is rewritten.
Result<void> write_first_run_done(const std::filesystem::path& vault, std::int64_t unix_secs);

// `create_vault`, `first_run_finished_now`, `first_run_report_line`, `first_run_reached`,
// `relative_age`, `session_send_line` and `start_close`.
CommandTable first_run_command_table();

}  // namespace tavrin::desktop
