// The sets-of-books tools: list and create the named sets kept beside a vault's unnamed set, in
// the money layout (`list_sets`, `create_set`: Notes/money/sets) and the bookkeeping layout
// (`period_close_list_books`, `period_close_create_books`: Notes/bookkeeping/books), the last
// of which can first give the unnamed bookkeeping set a name of its own. No list is an error:
// an empty one means the vault keeps one unnamed set.
#pragma once

#include <string_view>

#include "mcp/period_close_tool_params.h"
#include "mcp/tool_router.h"

namespace tavrin::mcp {

// The bodies: blocking file work on the calling thread.
ToolOutcome run_list_sets(const McpToolServer& server);
ToolOutcome run_create_set(const McpToolServer& server, const CreateSetParams& params);
ToolOutcome run_period_close_list_books(const McpToolServer& server);
ToolOutcome run_period_close_create_books(const McpToolServer& server,
                                          const PeriodCloseCreateBooksParams& params);

}  // namespace tavrin::mcp
