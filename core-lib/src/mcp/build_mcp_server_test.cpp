/*
 * Registers six tools that differ only in name, none given a family, then expects
 * withhold_tool_group to drop three of them, so the name alone decides. The survivors are sorted
 * first, so the check does not depend on the table's order.
 */
#include "mcp/build_mcp_server.h"

#include <gtest/gtest.h>

namespace tavrin::mcp {
namespace {

boost::asio::awaitable<ToolOutcome> no_answer(const McpToolServer&) {
  co_return CallToolResult{};
}

TEST(WithheldTools, MapToolsLeaveTheTableOthersStay) {
  ToolTable table;
  for (const char* name :
       {"get_asset", "create_map", "studio_brief", "list_sets", "naf_companies", "my_own_tool"})
    add_tool(table, Tool{name, "", nlohmann::json::object()}, PlainHandler(no_answer));
  withhold_tool_group(table);
  std::vector<std::string> left;
  for (const auto& [name, entry] : table) left.push_back(name);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"get_asset", "list_sets", "my_own_tool"}));
}

}  // namespace
}  // namespace tavrin::mcp
