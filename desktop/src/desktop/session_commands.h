// The page commands about the service's agent sessions: whether an agent works on a period
// (`run_liveness`), starting the person's own session (`session_start`) and the sessions screen
// (`sessions_screen`); and the count of live sessions that other commands share.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "desktop/dispatcher.h"

namespace tavrin::desktop {

// Seconds since 1970 of the last steer the service accepted and of the last answer written into
// a question card; 0 until the first. Set by those commands, read by `run_liveness`, kept only
// for the life of the process.
extern std::atomic<std::int64_t> last_steer_at;
extern std::atomic<std::int64_t> last_answer_at;

// The length of the reply's "sessions" array; none when the text is no JSON object with one.
std::optional<std::uint64_t> dreamer_sessions_in_reply(std::string_view reply);
// The live agent sessions the current vault's service reports (its port read afresh); none when
// there is no port, the call fails or the reply says nothing usable. Never fails.
std::optional<std::uint64_t> count_dreamer_sessions();

// The started session's name from what POST /dreamer/sessions/start gave (`posted`: the reply's
// text or the call's failure): the call's failure text, the parser's message, the service's
// `error`, or "Could not start a session" when the reply says nothing usable.
Result<std::string> started_session_name(const Result<std::string>& posted);

// `run_liveness`, `session_start` and `sessions_screen`.
const CommandTable& session_command_table();

}  // namespace tavrin::desktop
