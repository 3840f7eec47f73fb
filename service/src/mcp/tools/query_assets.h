// `query_assets`: the agents' general reading tool over the registry index, by their own
// SELECT/WITH statement or by structured filters, with an optional near-point filter that keeps
// the rows within a radius, nearest first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mcp/search_tool_params.h"
#include "mcp/tool_router.h"

namespace tavrin::mcp {

// The statement guard: "Only SELECT queries are allowed. Found: {keyword}" or "Query must start
// with SELECT or WITH"; none when the statement may run.
std::optional<std::string> refuse_query_statement(std::string_view query);

// The statement of the structured filters (values' single quotes doubled), or none when no
// filter is given.
std::optional<std::string> structured_query_statement(const QueryAssetsParams& params);

// The body, synchronous: it holds its thread for the length of the query.
ToolOutcome run_query_assets(const McpToolServer& server, const QueryAssetsParams& params);

boost::asio::awaitable<ToolOutcome> query_assets(const McpToolServer& server, QueryAssetsParams params);

}  // namespace tavrin::mcp
