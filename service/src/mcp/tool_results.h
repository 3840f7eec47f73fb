// The answers every tool body gives: a tool result (content items and `isError`, always set) or
// one of the two protocol errors a body may raise, both without `data`.
#pragma once

#include <string>
#include <string_view>

#include "mcp/tool_router.h"

namespace tavrin::mcp {

// {"type": "text", "text": …}
nlohmann::json text_item(std::string text);
// {"type": "image", "data": <standard Base64 with padding>, "mimeType": …}
nlohmann::json image_item(std::string_view bytes, std::string mime_type);

// Success with the given items; `isError` false.
CallToolResult tool_result(nlohmann::json content);
// Success with one text item.
CallToolResult text_result(std::string text);
// A failure the agent reads and acts on: one text item holding the message, `isError` true.
CallToolResult error_result(std::string message);

// Success with `value` as pretty JSON text (two-space indent, objects keyed in byte order);
// -32603 "serialize: <why>" when a text in it is not UTF-8.
ToolOutcome pretty_json_result(const nlohmann::json& value);

// -32603: the tool could not set itself up (index, configuration, vault folder, a named step).
ProtocolError internal_error(std::string message);
// -32602: an argument the body itself checks is wrong.
ProtocolError invalid_params(std::string message);

// Keeps `result` within the answer bound (mcp/answer_bound.h). When its items take more, the
// item that crosses the bound is cut after its last whole line that fits (a text without one at
// a character), or dropped when it is no text, the items after it are dropped, and a text item
// that says so ends the answer. An answer within the bound is left as it is.
void bound_tool_result(CallToolResult& result);

// The note that ends an answer cut by bound_tool_result.
extern const std::string_view kAnswerCutNote;

}  // namespace tavrin::mcp
