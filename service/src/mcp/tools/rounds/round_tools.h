// The tools an agent works the service's rounds with. `trigger_dreamer` and
// `send_dreamer_message` ask the running service (its /dreamer/trigger and /dreamer/message
// routes) to start a round or type a note into one; `round_status` lists this vault's round
// sessions through the host's hooks, in the tool's own process; `schedule_round` sets, lists and
// cancels the vault's wake-up files, which the service fires. None keeps anything between calls.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string_view>

#include "mcp/map_tool_params.h"
#include "mcp/period_close_tool_params.h"
#include "mcp/tool_router.h"

namespace tavrin::mcp {

// Starts a round of `params.cadence` ("narrative" when absent) through the service, or hands
// `params.note` to the matching round that already runs: exactly what the app's buttons do.
// Posts {"cadence"} with `period` (when not empty, as given) and `note` and `map` (trimmed, when
// not empty) within 30 seconds, and answers, as one text item:
//   - the reply's "ok" true: the reply's "message", else "Triggered dreamer cadence '<cadence>'.
//     Daemon: <body>"; `isError` false;
//   - any other reply of status 2xx: the reply's "error", else the body; `isError` true.
// -32603 when no service of this vault answers, the request does not complete, or the status is
// not 2xx (see post_to_service). Other tools start rounds through this same body.
boost::asio::awaitable<ToolOutcome> trigger_dreamer(const McpToolServer& server, TriggerDreamerParams params);

// Posts {"text"} as given, with `cadence` when present (even empty) and `map` trimmed when not
// empty. The service, not the tool, picks the newest matching round. Any 2xx reply answers "Sent
// note to the running session. Daemon: <body>" unread; failures as trigger_dreamer's.
boost::asio::awaitable<ToolOutcome> send_dreamer_message(const McpToolServer& server,
                                                         SendDreamerMessageParams params);

// Blocking. One line per round session of this vault, in the multiplexer's order: "No rounds are
// running in this vault." or "<n> round(s) running:\n<lines>". -32603 "Could not list the app's
// rounds: <error and causes>" when the sessions cannot be listed (or the host has no hook).
ToolOutcome run_round_status(const McpToolServer& server, const RoundStatusParams& params);

// Blocking. `action` (trimmed, "add" when absent or empty, letter case counts):
//   add     creates a wake-up for this edition's money round unless a cadence is named, and
//           answers {"scheduled": <wake-up>};
//   list    answers {"wakeups": [...]}, by time, then id;
//   cancel  removes the wake-up `id` (trimmed) and answers {"cancelled": <wake-up>}.
// Answers are pretty JSON (two-space indent), wake-ups with their keys sorted. -32603 when no
// vault is configured; -32602 for an unknown action, `add` without `at`, `cancel` without `id`,
// and the store's refusals, whose messages pass unchanged.
ToolOutcome run_schedule_round(const McpToolServer& server, const ScheduleRoundParams& params);

}  // namespace tavrin::mcp
