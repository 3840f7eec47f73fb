/*
 * Runs BridgeConnection against a duplex whose other end the test writes itself, with no server
 * behind it. All answers are queued before the first request, so the requests must be made in the
 * order of ids 1, 2 and 3.
 */
#include "mcp/tool_bridge.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mcp/duplex_pipe.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"

namespace tavrin::mcp {
namespace {

TEST(BridgeConnectionTest, WaitsForItsOwnAnswerAndNamesAServerThatClosed) {
  utils::Runtime rt(1);
  auto ends = make_duplex();
  // The server's side written ahead: noise, a notification, another id, then the answers.
  utils::block_on(rt, ends.second->write_all(
                          "not json\n"
                          R"({"jsonrpc":"2.0","method":"notifications/message"})"
                          "\n"
                          R"({"jsonrpc":"2.0","id":7,"result":{"wrong":true}})"
                          "\n"
                          R"({"jsonrpc":"2.0","id":1,"result":{"tools":[]}})"
                          "\n"
                          R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"tool not found"}})"
                          "\n"
                          R"({"jsonrpc":"2.0","id":3})"
                          "\n"));
  // Ids count from 1 per connection, which is why the prepared answers can name them. The first
  // request has to read past three lines before reaching its own.
  BridgeConnection bridge(*ends.first);
  auto first = utils::block_on(rt, bridge.request("tools/list", nlohmann::json::object()));
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, nlohmann::json::parse(R"({"tools":[]})"));
  auto second = utils::block_on(rt, bridge.request("tools/call", nlohmann::json::object()));
  EXPECT_EQ(second.error().to_string(), "tools/call failed: tool not found");
  auto third = utils::block_on(rt, bridge.request("ping", nlohmann::json::object()));
  // The answer to id 3 has neither result nor error, which counts as success with null.
  EXPECT_EQ(*third, nullptr);
  // Dropping the server's end gives the reader an end of input, so the fourth request fails
  // instead of waiting.
  ends.second.reset();
  auto fourth = utils::block_on(rt, bridge.request("tools/list", nlohmann::json::object()));
  EXPECT_EQ(fourth.error().to_string(), "the tool server closed before answering tools/list");
}

}  // namespace
}  // namespace tavrin::mcp
