/*
 * Fills a tool table by hand, with names that mislead about their family, and checks which rows
 * withhold_tool_group leaves.
 */
#include "mcp/build_mcp_server.h"

#include <gtest/gtest.h>

namespace tavrin::mcp {
namespace {

// Only gives each row a handler to hold; the test never calls it.
boost::asio::awaitable<ToolOutcome> no_answer(const McpToolServer&) {
  co_return CallToolResult{};
}

// The withheld family leaves the table by the family in each row, whatever the tool's name.
TEST(WithheldTools, TheMapFamilyLeavesTheTableOthersStay) {
  using G = decisions::ToolGroup;
  ToolTable table;
  // "renamed_map" and "studio_brief" must go and "map_lookalike" must stay, which a check on names
  // would get wrong.
  const std::pair<const char*, G> rows[] = {{"get_asset", G::core},    {"create_map", G::maps},
                                            {"renamed_map", G::maps},  {"list_sets", G::books},
                                            {"studio_brief", G::maps}, {"my_own_tool", G::time_logs},
                                            {"map_lookalike", G::life}};
  for (const auto& [name, family] : rows)
    add_tool(table, Tool{name, "", nlohmann::json::object()}, PlainHandler(no_answer), family);
  withhold_tool_group(table);
  std::vector<std::string> left;
  for (const auto& [name, entry] : table) left.push_back(name);
  // The table iterates in insertion order, where "my_own_tool" precedes "map_lookalike", so the
  // names are sorted before comparing.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"get_asset", "list_sets", "map_lookalike", "my_own_tool"}));
}

}  // namespace
}  // namespace tavrin::mcp
