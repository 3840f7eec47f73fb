// The client side of the `tool` command: it speaks MCP to the in-process server over one end of
// the duplex (requests numbered from 1, one answer awaited at a time), turns the words of the
// command line into a tool's arguments, and lays out the catalogue and a tool's help.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "mcp/mcp_transport.h"

namespace tavrin::mcp {

class BridgeConnection {
 public:
  explicit BridgeConnection(McpTransport& transport);

  // Sends one request and waits for the answer with its id: the answer's `result` (null when it
  // has none), or "<method> failed: <error message>", or "the tool server closed before
  // answering <method>". Lines that are not JSON, notifications and other ids are read past.
  boost::asio::awaitable<Result<nlohmann::json>> request(std::string method, nlohmann::json params);
  // Writes one message as a compact line and waits until it is written.
  boost::asio::awaitable<Result<>> send_line(const nlohmann::json& message);

 private:
  McpTransport& transport_;
  LineReader reader_;
  std::int64_t next_id_ = 1;
};

// The tools of a `tools/list` result sorted by name in byte order (a stable sort); empty when the
// result has no `tools` list.
nlohmann::json sorted_tool_list(const nlohmann::json& list_result);

// The first tool whose `name` is a text equal to `name`, byte for byte.
std::optional<nlohmann::json> find_tool_by_name(const nlohmann::json& tools, std::string_view name);

// One line per tool (the name in a 32-wide field, a blank, the description's first sentence),
// then an empty line and the line that points to `tool help`.
std::string print_tool_catalogue(const nlohmann::json& tools, std::string_view program);

// What `tool help <name>` prints: name, description, the arguments by name, two ways to call it.
std::string print_tool_help(const nlohmann::json& tool, std::string_view program);

// The arguments object from the words after the tool's name: none; `-` (the standard-input
// text); `@file` or `-f file`; one inline JSON object; or key=value words, typed by the schema
// (a property whose type says string takes the text as it is; any other value is read as JSON
// when it is JSON, else taken as text).
Result<nlohmann::json> tool_args_from_cli(const std::vector<std::string>& words, std::string_view stdin_text,
                                          const nlohmann::json& input_schema);

}  // namespace tavrin::mcp
