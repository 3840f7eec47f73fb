// How a step session ended. The install step's window is kept by tmux once its shell exits
// ("remain-on-exit"), so the app can read the exit status (the shell runs with pipefail, so a
// download that failed inside `curl … | bash` counts) and the last lines the person saw, keep
// them for the engine gate, and only then end the session. tmux marks such a pane dead as its
// terminal closes and now and then never records the status: the lines are what always stays.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "desktop/pty/tmux_runner.h"

namespace tavrin::desktop::sessions {

struct StepOutcome {
  std::optional<int> exit_status;       // none when tmux did not learn it (it can miss the shell's exit)
  std::vector<std::string> last_lines;  // oldest first
  friend bool operator==(const StepOutcome&, const StepOutcome&) = default;
};

// How many lines of the ended pane are kept.
inline constexpr std::size_t kStepOutcomeLines = 12;

using TmuxRun = std::function<Result<TmuxOutput>(const std::vector<std::string>&)>;

// Whether the step session `name` still runs: false when there is none, and when its shell has
// exited, in which case its outcome is kept (step_outcome), it is logged under "step" and the
// session is ended. Fails only when tmux cannot be run.
Result<bool> step_running(std::string_view name, const TmuxRun& tmux);

// The kept outcome of the last run of `name` that ended; none before, and after forget.
std::optional<StepOutcome> step_outcome(std::string_view name);
void forget_step_outcome(std::string_view name);

// Whether an ended step failed for want of a network: its lines carry a resolver's or a
// connection's failure ("Could not resolve host", "Temporary failure in name resolution",
// "Network is unreachable", npm's ENOTFOUND or EAI_AGAIN…), or it ended with curl's status 6
// (the host's name did not resolve) after a line from curl.
bool step_failed_offline(const StepOutcome& outcome);

// The last `count` lines of a pane's text, each trimmed at its end: blank lines, tmux's own
// "Pane is dead" line and the shell's closing "exit" dropped.
std::vector<std::string> last_pane_lines(std::string_view capture, std::size_t count);

}  // namespace tavrin::desktop::sessions
