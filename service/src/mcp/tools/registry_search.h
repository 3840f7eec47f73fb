// The fixed-purpose searches, lists and statistics over the registry index: each builds its own
// statement, runs it on a read-only connection of its own and answers with the JSON rows (or,
// for the two statistics tools with several statements, with Markdown sections). Three of them
// first ask the running service to look for new Voice Memos recordings and say what came of it.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "mcp/search_tool_params.h"
#include "mcp/tool_router.h"

namespace tavrin::mcp {

ToolOutcome get_asset_tool(const McpToolServer& server, const GetAssetParams& params);
ToolOutcome search_ocr_tool(const McpToolServer& server, const SearchOcrParams& params);
ToolOutcome search_by_person_tool(const McpToolServer& server, const SearchByPersonParams& params);
ToolOutcome search_by_location_tool(const McpToolServer& server, const SearchByLocationParams& params);
ToolOutcome search_captions_tool(const McpToolServer& server, const SearchCaptionsParams& params);
ToolOutcome get_people_stats_tool(const McpToolServer& server);
ToolOutcome get_location_stats_tool(const McpToolServer& server);
ToolOutcome get_stats_tool(const McpToolServer& server);

// The three that refresh the Voice Memos library through the host first.
boost::asio::awaitable<ToolOutcome> search_transcriptions_tool(const McpToolServer& server,
                                                               SearchTranscriptionsParams params);
boost::asio::awaitable<ToolOutcome> list_recent_items_tool(const McpToolServer& server,
                                                           ListRecentItemsParams params);
boost::asio::awaitable<ToolOutcome> get_pending_items_tool(const McpToolServer& server);

// The note put ahead of the rows of a refreshing tool, naming the product; none when the
// refresh has nothing to say.
std::optional<std::string> library_refresh_note(const VoiceMemosRefresh& refresh, std::string_view product);

}  // namespace tavrin::mcp
