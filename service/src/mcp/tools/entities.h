// The entity tools: the people, places and groups and the question cards as the index lists
// them, one entity note read whole, and the two edits of an entity note (a front-matter field,
// the body), which go through the service's entity-note writers and leave the index alone.
#pragma once

#include "mcp/question_tool_params.h"
#include "mcp/tool_router.h"

namespace tavrin::mcp {

ToolOutcome list_people_entities_tool(const McpToolServer& server);
ToolOutcome list_places_entities_tool(const McpToolServer& server);
ToolOutcome list_group_entities_tool(const McpToolServer& server);
ToolOutcome get_entity_tool(const McpToolServer& server, const GetEntityParams& params);
ToolOutcome list_open_questions_tool(const McpToolServer& server, const ListQuestionsParams& params);
ToolOutcome update_entity_tool(const McpToolServer& server, const UpdateEntityFieldParams& params);
ToolOutcome update_entity_notes_tool(const McpToolServer& server, const UpdateEntityNotesParams& params);

}  // namespace tavrin::mcp
