// `signal_run_complete`: an unattended round's last call. It writes the round's completion
// sentinel (the path in TV_COMPLETION_SENTINEL) and tells the running service, unless an answer
// the person gave while the round was finishing has not reached the agent yet, or, in a money
// round, `round.md` still says the work goes on or the money files break what the app reads.
#pragma once

#include <string_view>

#include "mcp/tool_router.h"

namespace tavrin::mcp {

// Blocking: reads and writes files and waits up to 5 seconds for the service's answer. Always a
// tool result with one text item; every refusal and failure is an error result.
ToolOutcome run_signal_run_complete(const McpToolServer& server);

}  // namespace tavrin::mcp
