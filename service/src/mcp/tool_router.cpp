/*
 * Turns results, errors and tool records into their JSON form, and builds the routes of tools
 * without parameters. A route calls its handler at once to obtain a task and wraps it in
 * await_handler; the body runs when that is awaited.
 */
#include "mcp/tool_router.h"

namespace tavrin::mcp {

nlohmann::json protocol_error_json(const ProtocolError& error) {
  nlohmann::json out = {{"code", error.code}, {"message", error.message}};
  if (error.data) out["data"] = *error.data;
  return out;
}

nlohmann::json call_tool_result_json(const CallToolResult& result) {
  nlohmann::json out = {{"content", result.content}};
  if (result.structured_content) out["structuredContent"] = *result.structured_content;
  // Always present, false unless a body said otherwise.
  out["isError"] = result.is_error.value_or(false);
  if (result.meta) out["_meta"] = *result.meta;
  return out;
}

// Moves out of the optional fields too, so the caller's result is spent afterwards.
nlohmann::json call_tool_result_json(CallToolResult&& result) {
  nlohmann::json out = nlohmann::json::object();
  out["content"] = std::move(result.content);
  if (result.structured_content) out["structuredContent"] = std::move(*result.structured_content);
  out["isError"] = result.is_error.value_or(false);
  if (result.meta) out["_meta"] = std::move(*result.meta);
  return out;
}

nlohmann::json tool_json(const Tool& tool) {
  return {{"name", tool.name}, {"description", tool.description}, {"inputSchema", tool.input_schema}};
}

namespace route_detail {

boost::asio::awaitable<ToolOutcome> ready_outcome(ToolOutcome outcome) {
  co_return outcome;
}

// Taken by value, so the coroutine frame owns the task until it finishes.
boost::asio::awaitable<ToolOutcome> await_handler(boost::asio::awaitable<ToolOutcome> handler_task) {
  co_return co_await std::move(handler_task);
}

}  // namespace route_detail

ToolRoute plain_route(PlainHandler handler) {
  return [handler = std::move(handler)](ToolCall call) {
    // `call` is gone once the route returns, but the task keeps this reference: the server must
    // outlive it.
    const McpToolServer& server = *call.server;
    auto task = handler(server);
    return route_detail::await_handler(std::move(task));
  };
}

void add_tool(ToolTable& table, Tool tool, PlainHandler handler, decisions::ToolGroup family) {
  // Copied first, because `tool` is moved from within the same call below.
  std::string name = tool.name;
  table.insert_or_assign(std::move(name),
                         ToolRouteEntry{std::move(tool), plain_route(std::move(handler)), family});
}

}  // namespace tavrin::mcp
