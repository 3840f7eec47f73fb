// The MCP server core over standard input and output with a stub tool table, for the protocol
// client's tests (tests/quobeld/mcp/client_test.mjs). Built for tests only.
//
//   echo_tool     reads { text (required), count (u32, optional) } and answers the text
//   failing_tool  answers a tool result marked isError
//   slow_tool     answers only once release_tool has been called
//   release_tool  answers at once and lets slow_tool answer
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "base/log.h"
#include "codec/describe.h"
#include "mcp/extract_tool_params.h"
#include "mcp/mcp_connection.h"
#include "mcp/stdio_transport.h"
#include "utils/async/block_on.h"
#include "utils/async/notify.h"
#include "utils/async/runtime.h"

namespace {

using namespace tavrin;

struct EchoParams {
  std::string text;
  std::optional<std::uint32_t> count;
};

template <class V>
void describe(V& v, EchoParams& r) {
  v.record("EchoParams");
  v(codec::field("text", r.text));
  v(codec::field("count", r.count));
}

mcp::CallToolResult text_result(std::string text, bool is_error = false) {
  mcp::CallToolResult result;
  result.content.push_back({{"type", "text"}, {"text", std::move(text)}});
  result.is_error = is_error;
  return result;
}

utils::AsyncNotify slow_released;

mcp::McpToolServer stub_server() {
  mcp::McpToolServer server;
  nlohmann::json echo_schema = {
      {"type", "object"},
      {"properties", {{"text", {{"type", "string"}}}, {"count", {{"type", "integer"}}}}},
      {"required", {"text"}}};
  nlohmann::json no_arguments = {{"type", "object"}, {"properties", nlohmann::json::object()}};
  mcp::add_record_tool<EchoParams>(
      server.tools, {"echo_tool", "Answers its text. Repeats it count times.", echo_schema},
      [](const mcp::McpToolServer&, EchoParams p) -> boost::asio::awaitable<mcp::ToolOutcome> {
        std::string out;
        for (std::uint32_t i = 0; i < p.count.value_or(1); ++i) out += p.text;
        co_return text_result(out);
      });
  mcp::add_tool(server.tools, {"failing_tool", "Always fails.", no_arguments},
                [](const mcp::McpToolServer&) -> boost::asio::awaitable<mcp::ToolOutcome> {
                  co_return text_result("it broke", true);
                });
  mcp::add_tool(server.tools, {"slow_tool", "Answers once released.", no_arguments},
                [](const mcp::McpToolServer&) -> boost::asio::awaitable<mcp::ToolOutcome> {
                  co_await slow_released.notified();
                  co_return text_result("slow done");
                });
  mcp::add_tool(server.tools, {"release_tool", "Lets slow_tool answer.", no_arguments},
                [](const mcp::McpToolServer&) -> boost::asio::awaitable<mcp::ToolOutcome> {
                  slow_released.notify_one();
                  co_return text_result("released");
                });
  return server;
}

}  // namespace

int main() {
  log::init_logging("info");
  auto server = std::make_shared<const mcp::McpToolServer>(stub_server());
  utils::Runtime runtime(2);
  mcp::FdTransport stdio(STDIN_FILENO, STDOUT_FILENO);
  utils::block_on(runtime, mcp::serve_mcp_connection(server, stdio));
  return 0;
}
