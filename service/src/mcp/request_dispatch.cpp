/*
 * Answers an MCP request by comparing its method name with a fixed list, and logs the one
 * notification it recognises. Plain methods are answered on the spot, while a tool call awaits the
 * tool's route and has its result bounded before it becomes JSON. Refusals are returned as
 * ProtocolError values in the same variant as results.
 */
#include "mcp/request_dispatch.h"

#include "base/log.h"
#include "mcp/server_info.h"
#include "mcp/tool_results.h"

namespace tavrin::mcp {
namespace {

constexpr std::string_view kLog = "tavrin::mcp::request_dispatch";

// The server is held by reference across the await and its address goes into the call, so it must
// outlive this coroutine.
boost::asio::awaitable<RequestAnswer> call_tool(const McpToolServer& server, nlohmann::json params,
                                                RequestContext context) {
  std::string name;
  if (params.is_object()) {
    // A missing or non-string name stays empty and goes on to the lookup below.
    if (auto it = params.find("name"); it != params.end() && it->is_string()) name = it->get<std::string>();
    // The key's presence is enough, even with a null value, and it is checked before the tool is
    // looked up.
    if (params.contains("task")) {
      TV_INFO(kLog, "Enqueueing task for tool call: {}", name);
      co_return ProtocolError{kInternalError, "Task processing not implemented", std::nullopt};
    }
  }
  ToolCall call{&server, name, std::nullopt, std::move(context)};
  if (params.is_object()) {
    // Null arguments count as absent; other JSON types are handed to the route as they came.
    if (auto it = params.find("arguments"); it != params.end() && !it->is_null())
      call.arguments = std::move(*it);
  }
  auto entry = server.tools.find(call.name);
  if (entry == server.tools.end()) co_return ProtocolError{kInvalidParams, "tool not found", std::nullopt};
  ToolOutcome outcome = co_await entry->second.route(std::move(call));
  if (auto* error = std::get_if<ProtocolError>(&outcome)) co_return std::move(*error);
  // Whatever a tool made, no answer goes out past the bound a client can take.
  auto& result = std::get<CallToolResult>(outcome);
  bound_tool_result(result);
  co_return call_tool_result_json(std::move(result));
}

}  // namespace

boost::asio::awaitable<RequestAnswer> dispatch_mcp_request(const McpToolServer& server, std::string method,
                                                           nlohmann::json params, RequestContext context) {
  if (method == "ping") co_return nlohmann::json::object();
  if (method == "initialize") co_return mcp_server_info();
  if (method == "tools/list") {
    // Starting from an explicit array makes an empty tool map answer [], not null.
    nlohmann::json tools = nlohmann::json::array();
    for (const auto& [name, entry] : server.tools) tools.push_back(tool_json(entry.tool));
    co_return nlohmann::json{{"tools", std::move(tools)}};
  }
  if (method == "tools/call") co_return co_await call_tool(server, std::move(params), std::move(context));
  if (method == "completion/complete")
    co_return nlohmann::json{{"completion", {{"values", nlohmann::json::array()}}}};
  if (method == "prompts/list") co_return nlohmann::json{{"prompts", nlohmann::json::array()}};
  if (method == "resources/list") co_return nlohmann::json{{"resources", nlohmann::json::array()}};
  if (method == "resources/templates/list")
    co_return nlohmann::json{{"resourceTemplates", nlohmann::json::array()}};
  // Everything else, `logging/setLevel`, `prompts/get`, `resources/read` and the task methods
  // included, is a method nobody answers here: the error names it as sent.
  co_return ProtocolError{kMethodNotFound, method, std::nullopt};
}

void handle_mcp_notification(std::string_view method) {
  if (method == "notifications/initialized") TV_INFO(kLog, "client initialized");
}

}  // namespace tavrin::mcp
