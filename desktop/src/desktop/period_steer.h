// `steer_period`: the person's own words to the agent working on a period's books. They are
// filed in the period's correspondence as the person's, the run is marked as working on them
// (unless only its owner may move it), and the period-close round is woken with them as its
// note; then `last_steer_at` records the steer for the liveness line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop/dispatcher.h"

namespace tavrin::desktop {

namespace period_steer {
// Whether a draft holds words to send once trimmed of Unicode white space.
bool can_send(std::string_view draft);
}  // namespace period_steer

inline constexpr std::string_view kNothingToSteer =
    "nothing to send \u2014 `period_steer::can_send` refused this draft";

// "running", unless the status the page showed, lower-cased (full Unicode rules, untrimmed), is
// "sent", "done", "filed" or "review": a run there is moved only by its owner. None is "".
std::optional<std::string> steer_run_status(const std::optional<std::string>& status);

// `steer_period`.
const CommandTable& steer_command_table();

}  // namespace tavrin::desktop
