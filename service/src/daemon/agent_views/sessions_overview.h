// The sessions overview behind GET /dreamer/sessions, and the same sessions as the "Progress"
// section of a bug report. The overview is one JSON object of everything the app shows about
// this vault's agent sessions right now; it changes nothing. Blocking: run it on the blocking
// pool.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "daemon/agent_views/session_screen_entries.h"

namespace tavrin::daemon::agent_views {

// Where the views find the live sessions and their screens; the service's is the multiplexer.
struct SessionScreens {
  // This vault's live "qbl-"/"tv-" sessions in the multiplexer's order; an error when it cannot
  // be run. No server running is no sessions.
  std::function<Result<std::vector<std::string>>()> list;
  PaneCapture capture;
};
SessionScreens service_session_screens();

// Who the overview is for. The person's app sees everything. A round sees the person's own
// sessions ("qbl-yours-…") by name only: their screens, narration, transcripts and waiting
// questions are the person's work, which no round reads.
enum class OverviewReader { person, round };

// {"ok": true, "sessions", "parsed", "limits", "signed_out", "waiting", "held", "progress",
// "waiting_on_system", "completed"} in that order; {"ok": false, "error"} (the listing error's
// outermost message) only when the listing fails. The watcher records and the held rounds are
// each copied under their own lock, one at a time. For a round, the person's sessions have no
// entry under "limits", "signed_out", "waiting" or "waiting_on_system", and their progress entry
// holds only the name (null "now" and "moved_at", no transcript); their screens are not read.
// Each completed session's entry adds "transcript" and "recent" after its three members, as a
// progress entry has them: what its agent last wrote (none for a person's session, for a round).
nlohmann::ordered_json dreamer_sessions_overview(const SessionScreens& screens, OverviewReader reader);
nlohmann::ordered_json dreamer_sessions_overview(OverviewReader reader);

// "Progress" and one block per live session (times, what it does now, its last messages), or
// "Nothing is running."; a listing that fails gives
// "Progress\n(could not list the rounds: <outermost message>)\n". Never fails.
std::string rounds_progress_text(const SessionScreens& screens);
std::string rounds_progress_text();

}  // namespace tavrin::daemon::agent_views
