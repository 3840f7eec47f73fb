// The period-close tools: an agent keeps the files the desktop draws a close from (a period's
// run header, the sent mark, the round header, the period's thread, its material and
// deliverable rows) and reads what a round still has to sweep. They hold no state: each resolves
// the vault, checks its names, calls one period-close writer or reader and words the outcome.
// A `period` or `books` that is not one folder name is refused (-32602) before anything is read
// or written.
#pragma once

#include <string_view>

#include "mcp/period_close_tool_params.h"
#include "mcp/tool_router.h"

namespace tavrin::mcp {

// The bodies: blocking file work on the calling thread.
ToolOutcome run_period_close_set_phase(const McpToolServer& server, const PeriodCloseSetPhaseParams& params);
ToolOutcome run_period_close_mark_sent(const McpToolServer& server, const PeriodCloseMarkSentParams& params);
ToolOutcome run_period_close_round_scope(const McpToolServer& server);
ToolOutcome run_period_close_write_round(const McpToolServer& server, const PeriodCloseRoundParams& params);
ToolOutcome run_period_close_record(const McpToolServer& server, const PeriodCloseRecordParams& params);
ToolOutcome run_period_close_upsert_material(const McpToolServer& server,
                                             const PeriodCloseUpsertMaterialParams& params);
ToolOutcome run_period_close_upsert_deliverable(const McpToolServer& server,
                                                const PeriodCloseUpsertDeliverableParams& params);

}  // namespace tavrin::mcp
