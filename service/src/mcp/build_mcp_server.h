// Building the server object that `mcp-server` and `tool` serve: the four paths worked out from
// the configuration, and the tool table filled by the catalogue.
#pragma once

#include <functional>

#include "base/error.h"
#include "mcp/tool_router.h"

namespace tavrin::mcp {

// Puts the tools into the table of a server whose paths are set.
using ToolTableFiller = std::function<void(McpToolServer&)>;

// The tools this build offers (the catalogue registers each tool here).
void fill_tool_catalogue(McpToolServer& server);

// Takes the tools of the withheld group (this edition's map tools) out of the table, so agents
// never see them.
void withhold_tool_group(ToolTable& tools);

// Loads the configuration ("Failed to load config" over the cause), takes the index file
// "registry_index.sqlite" in the per-vault cache folder, the Registry folder, the configuration
// file's path ("Failed to get config path" over the cause) and the log file "<app name>.log" in
// the logs folder, guards the configuration's vault folders (utils/files/beneath.h) and fills the table
// without the withheld group. Opens nothing and starts nothing.
Result<McpToolServer> build_mcp_server(const ToolTableFiller& fill = fill_tool_catalogue);

}  // namespace tavrin::mcp
