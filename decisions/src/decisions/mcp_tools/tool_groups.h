// The families of the MCP server's tools and the family this edition keeps from agents. Which
// family a tool is of stands in the tool's own row of the catalogue (mcp/tool_catalogue.cpp).
#pragma once

namespace tavrin::decisions {

// In the order of the families' numbers (core is 0, maps 5).
enum class ToolGroup { core = 0, life, identities, transcription, books, maps, frontend, time_logs };

// This edition keeps no maps: its tools are taken out of the MCP server's table.
inline constexpr ToolGroup kWithheldToolGroup = ToolGroup::maps;

// The family of the entity tools (`list_people_entities`, `list_places_entities`,
// `list_group_entities`, `get_entity`, `update_entity`, `update_entity_notes`): the round prompt
// names them only when the edition offers that family.
inline constexpr ToolGroup kEntityToolGroup = ToolGroup::life;

}  // namespace tavrin::decisions
