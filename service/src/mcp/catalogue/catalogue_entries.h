// What the catalogue's parts register tools with, and the parts themselves. The catalogue is
// split in parts that compile apart: each tool with a parameter record instantiates its reader,
// its schema and its task, which in one file made the slowest compile of the tree.
// Include from the catalogue's .cpp files only (it brings in the JSON library and the codec).
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "mcp/extract_tool_params.h"
#include "mcp/parameter_schema.h"
#include "mcp/tool_router.h"

namespace tavrin::mcp::catalogue {

using G = decisions::ToolGroup;

inline const nlohmann::json& no_parameters_schema() {
  static const nlohmann::json schema = {{"type", "object"}, {"properties", nlohmann::json::object()}};
  return schema;
}

// Registers a tool of `family` without a parameter record: its arguments are never read.
inline void plain(ToolTable& tools, G family, std::string name, std::string description, PlainHandler body) {
  add_tool(tools, Tool{std::move(name), std::move(description), no_parameters_schema()}, std::move(body),
           family);
}

// Registers a tool of `family` whose arguments are read as R and whose body is built.
template <class R>
void with_body(ToolTable& tools, G family, std::string name, std::string_view description,
               RecordHandler<R> body) {
  add_record_tool<R>(tools, Tool{std::move(name), std::string(description), tool_input_schema<R>()},
                     std::move(body), family);
}

// A body that answers without waiting for anything, run as the call's task.
template <ToolOutcome (*Body)(const McpToolServer&)>
boost::asio::awaitable<ToolOutcome> at_once(const McpToolServer& server) {
  co_return Body(server);
}
template <class R, ToolOutcome (*Body)(const McpToolServer&, const R&)>
boost::asio::awaitable<ToolOutcome> at_once(const McpToolServer& server, R params) {
  co_return Body(server, params);
}

// The parts, called in this order: tools/list lists the table as it iterates, and the
// iteration follows the order the tools went in.
void add_vault_tools(ToolTable& t);
void add_config_tools(ToolTable& t);
void add_questions_tools(ToolTable& t);
void add_round_tools(ToolTable& t);

}  // namespace tavrin::mcp::catalogue
