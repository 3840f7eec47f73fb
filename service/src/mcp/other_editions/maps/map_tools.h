// The map family's tools: the map as the app draws it, making, archiving and restoring map
// folders, the pre-send review and its send-time check, and the studios that rounds hand work
// to. This edition registers them and then withholds them from agents (build_mcp_server.h);
// the bodies answer exactly as the map editions' do when called.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>

#include "mcp/map_tool_params.h"
#include "mcp/tool_router.h"

namespace tavrin::mcp {

// Blocking file work on the calling thread.
ToolOutcome naf_map_tool(const McpToolServer& server, const NafMapParams& params);
ToolOutcome create_map_tool(const McpToolServer& server, const CreateMapParams& params);
ToolOutcome archive_map_tool(const McpToolServer& server, const ArchiveMapParams& params);
ToolOutcome create_studio_tool(const McpToolServer& server, const CreateStudioParams& params);
// The send check answers at once; a review pass holds the call for minutes.
ToolOutcome naf_review_tool(const McpToolServer& server, const NafReviewParams& params);

// Starts or reaches a studio's session: the round tool's body, run in-process.
using DreamerTrigger =
    std::function<boost::asio::awaitable<ToolOutcome>(const McpToolServer&, TriggerDreamerParams)>;

// The body the server's table holds for `trigger_dreamer`, called with these parameters.
boost::asio::awaitable<ToolOutcome> trigger_dreamer_in_table(const McpToolServer& server,
                                                             TriggerDreamerParams params);

// Writes the brief into the studio's queue, then starts the studio's session with `trigger`.
boost::asio::awaitable<ToolOutcome> studio_brief(const McpToolServer& server, StudioBriefParams params,
                                                 const DreamerTrigger& trigger);
boost::asio::awaitable<ToolOutcome> studio_brief(const McpToolServer& server, StudioBriefParams params);

}  // namespace tavrin::mcp
