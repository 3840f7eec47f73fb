#include "mcp/build_mcp_server.h"

namespace tavrin::mcp {

// The tool families register their tools here as they are built; until then the server offers
// an empty list.
void fill_tool_catalogue(McpToolServer&) {}

}  // namespace tavrin::mcp
