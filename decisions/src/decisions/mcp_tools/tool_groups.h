// Which family each MCP tool of the service belongs to, by its exact name, and the family this
// edition keeps from agents.
#pragma once

#include <string_view>

namespace tavrin::decisions {

// In this order; callers compare the values.
enum class ToolGroup { core = 0, life, identities, transcription, books, maps, frontend, time_logs, unknown };

// This edition keeps no maps: its tools are taken out of the MCP server's table.
inline constexpr ToolGroup kWithheldToolGroup = ToolGroup::maps;

// The group of a tool name (exact bytes, case kept); `unknown` for every other text.
ToolGroup mcp_tool_group(std::string_view tool_name);

}  // namespace tavrin::decisions
