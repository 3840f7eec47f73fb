/*
 * Fills a server's tool table by letting each group of tools add its own rows to it.
 */
#include "mcp/build_mcp_server.h"
#include "mcp/catalogue/catalogue_entries.h"

namespace tavrin::mcp {

void fill_tool_catalogue(McpToolServer& server) {
  ToolTable& t = server.tools;
  catalogue::add_vault_tools(t);
  catalogue::add_config_tools(t);
  catalogue::add_questions_tools(t);
  catalogue::add_round_tools(t);
}

}  // namespace tavrin::mcp
