// The tools that ask the running service to act for the agent: `vault_sync` (sync the vault with
// its git remote now and say what happened; the service is the only one that pulls and pushes
// it), and `open_review` and `open_transcription`, which open the desktop application's review
// and transcription views through the service's routes. They keep nothing between calls.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "mcp/config_tool_params.h"
#include "mcp/desktop_tool_params.h"
#include "mcp/tool_router.h"

namespace tavrin::mcp {

// Waits for the sync on a thread of its own, for up to five minutes. Answers "The app answered
// {status}: {body}" unless the status is 200, else "<outcome>\n\n<snapshot, pretty, or null>",
// an error result when the outcome begins "Not synced" or "The app does not".
boost::asio::awaitable<ToolOutcome> vault_sync(const McpToolServer& server, VaultSyncParams params);
boost::asio::awaitable<ToolOutcome> open_review(const McpToolServer& server, OpenReviewParams params);
boost::asio::awaitable<ToolOutcome> open_transcription(const McpToolServer& server,
                                                       OpenTranscriptionParams params);

}  // namespace tavrin::mcp
