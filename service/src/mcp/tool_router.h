// The MCP server object and its tool table: each tool's published `Tool` record and its call
// route. A route reads the tool's parameter record from the call (before the handler's task
// exists), then hands the record and the server object to the handler and passes the handler's
// outcome on unchanged: it logs nothing, times nothing and limits nothing.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "decisions/mcp_tools/tool_groups.h"

namespace tavrin::mcp {

// JSON-RPC error codes the server answers with.
inline constexpr std::int32_t kParseError = -32700;
inline constexpr std::int32_t kInvalidRequest = -32600;
inline constexpr std::int32_t kMethodNotFound = -32601;
inline constexpr std::int32_t kInvalidParams = -32602;
inline constexpr std::int32_t kInternalError = -32603;

// A JSON-RPC error as the response's `error`: code, message and (never set by us) data.
struct ProtocolError {
  std::int32_t code = kInternalError;
  std::string message;
  std::optional<nlohmann::json> data;
};
nlohmann::json protocol_error_json(const ProtocolError& error);

// The MCP `CallToolResult`: content items, structured content, the error mark and `_meta`.
struct CallToolResult {
  nlohmann::json content = nlohmann::json::array();
  std::optional<nlohmann::json> structured_content;
  std::optional<bool> is_error;
  std::optional<nlohmann::json> meta;
};
nlohmann::json call_tool_result_json(const CallToolResult& result);
// The same, taking the content over rather than copying it (an answer can be megabytes).
nlohmann::json call_tool_result_json(CallToolResult&& result);

using ToolOutcome = std::variant<CallToolResult, ProtocolError>;

// The MCP `Tool` record as `tools/list` publishes it.
struct Tool {
  std::string name;
  std::string description;
  nlohmann::json input_schema = nlohmann::json::object();
};
nlohmann::json tool_json(const Tool& tool);

// What the connection keeps for one request: its id and its `_meta` (a progress token lives
// there). Nothing of it reaches a handler.
struct RequestContext {
  nlohmann::json id;
  nlohmann::json meta;
};

struct McpToolServer;

// What asking the service to look for new Voice Memos recordings came to.
struct VoiceMemosRefresh {
  std::optional<std::string> start_failure;  // no service of this vault ran or could be started
  std::optional<std::string> note;           // the rescan failed or had not finished
  bool opened_app = false;                   // the desktop application was started to bring one up
  bool checked_voice_memos = false;          // the rescan ran and finished
};

// One `tools/call` as the dispatcher hands it to a route.
struct ToolCall {
  const McpToolServer* server = nullptr;
  std::string name;
  std::optional<nlohmann::json> arguments;  // absent when the request had none
  RequestContext context;
};

// A route returns at once with a task that runs the handler when awaited.
using ToolRoute = std::function<boost::asio::awaitable<ToolOutcome>(ToolCall)>;

// A tool's row: what `tools/list` shows, how a call reaches its body, and the tool's family,
// by which an edition withholds a whole family.
struct ToolRouteEntry {
  Tool tool;
  ToolRoute route;
  decisions::ToolGroup family = decisions::ToolGroup::core;
};

// Tool name (exact bytes) to entry; filled once when the server is built, read-only afterwards.
using ToolTable = std::unordered_map<std::string, ToolRouteEntry>;

// What tool bodies reach in the layers above this one (the running service, round sessions,
// photo access): this layer may not include them, so the command that serves the tools fills
// these callbacks in, and unit tests fill them with stand-ins. Each tool family adds the hooks
// its bodies need; a hook left empty means the serving process offers nothing there.
struct ToolHost {
  // Blocking: the port of the running service of this vault (daemon.port's, then the default
  // port, each checked with GET /status), or none.
  std::function<std::optional<std::uint16_t>()> find_daemon_port;
  // The port of a running service of this vault that can read the photo library, bringing one
  // up when none runs; the error's outermost message says why there is none.
  std::function<boost::asio::awaitable<Result<std::uint16_t>>()> photo_daemon_port;
  // Asks the running service of this vault (starting it when that is possible) to look for new
  // Voice Memos recordings, and waits for the answer; never fails.
  std::function<boost::asio::awaitable<VoiceMemosRefresh>()> refresh_voice_memos;
  // Blocking: the problem report's document for a description and an optional reporter e-mail,
  // with no screenshot (every object keyed in byte order), or the builder's error text.
  std::function<Result<nlohmann::json>(const std::string& description,
                                       const std::optional<std::string>& reporter_email)>
      bug_report_payload;
  // The app's version text, as reports and favours carry it.
  std::function<std::string()> app_version;
  // Blocking: the names of this vault's round sessions in the multiplexer's order, or why they
  // cannot be listed.
  std::function<Result<std::vector<std::string>>()> list_round_sessions;
  // Blocking: a round session's status line (its cadence, scope, local start and whether it
  // has signalled its end); none for a name that is not a round's.
  std::function<std::optional<std::string>(std::string_view session)> round_status_line;
};

// The server object: four paths fixed at start, the host's callbacks and the tool table. It
// holds no open database and no loaded configuration; handlers work those out from the paths
// when they run.
struct McpToolServer {
  std::filesystem::path index_path;
  std::filesystem::path registry_dir{};
  std::filesystem::path config_path{};
  std::filesystem::path log_path{};
  ToolHost host{};
  ToolTable tools{};
};

// A record's reading: the record, or the -32602 error the call is answered with.
template <class R>
using RecordExtraction = std::function<std::variant<R, ProtocolError>(ToolCall&)>;
template <class R>
using RecordHandler = std::function<boost::asio::awaitable<ToolOutcome>(const McpToolServer&, R)>;
using PlainHandler = std::function<boost::asio::awaitable<ToolOutcome>(const McpToolServer&)>;

namespace route_detail {
boost::asio::awaitable<ToolOutcome> ready_outcome(ToolOutcome outcome);
boost::asio::awaitable<ToolOutcome> await_handler(boost::asio::awaitable<ToolOutcome> handler_task);
}  // namespace route_detail

// The route of a tool without a parameter record: its arguments are not looked at.
ToolRoute plain_route(PlainHandler handler);

// The route of a tool with a parameter record.
template <class R>
ToolRoute record_route(RecordExtraction<R> extract, RecordHandler<R> handler) {
  return [extract = std::move(extract), handler = std::move(handler)](ToolCall call) {
    auto read = extract(call);
    if (auto* error = std::get_if<ProtocolError>(&read))
      return route_detail::ready_outcome(std::move(*error));
    const McpToolServer& server = *call.server;
    // The handler's task is made here but runs only when awaited; the call itself is released.
    auto task = handler(server, std::move(std::get<R>(read)));
    return route_detail::await_handler(std::move(task));
  };
}

// Registration. A second tool of the same name replaces the first.
void add_tool(ToolTable& table, Tool tool, PlainHandler handler,
              decisions::ToolGroup family = decisions::ToolGroup::core);
template <class R>
void add_tool(ToolTable& table, Tool tool, RecordExtraction<R> extract, RecordHandler<R> handler,
              decisions::ToolGroup family = decisions::ToolGroup::core) {
  std::string name = tool.name;
  table.insert_or_assign(
      std::move(name),
      ToolRouteEntry{std::move(tool), record_route<R>(std::move(extract), std::move(handler)), family});
}

}  // namespace tavrin::mcp
