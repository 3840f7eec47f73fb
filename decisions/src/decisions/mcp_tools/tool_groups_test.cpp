/*
 * Checks that mcp_tool_group matches a tool name whole and byte for byte, and pins the facts about
 * ToolGroup and kWithheldToolGroup that have to survive an edit of the enum.
 */
#include "decisions/mcp_tools/tool_groups.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(McpToolGroups, ExactNamesOnly) {
  struct Case {
    const char* name;
    ToolGroup group;
  };
  // A change of case, one extra letter, a leading space and the empty name each give unknown, so a
  // lookup that trims, folds case or matches prefixes fails here.
  const Case cases[] = {
      {"get_asset", ToolGroup::core},
      {"Get_asset", ToolGroup::unknown},
      {"get_assetx", ToolGroup::unknown},
      {"", ToolGroup::unknown},
      {"studio_brief", ToolGroup::maps},
      {"naf_companies", ToolGroup::maps},
      {"list_sets", ToolGroup::books},
      {"create_set", ToolGroup::books},
      {"list_people_entities", ToolGroup::life},
      {"open_transcription", ToolGroup::transcription},
      {"set_active_identity", ToolGroup::identities},
      {"screenshot_frontend", ToolGroup::frontend},
      {"parse_tslog", ToolGroup::time_logs},
      {" get_asset", ToolGroup::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(mcp_tool_group(c.name), c.group) << c.name;
  EXPECT_EQ(kWithheldToolGroup, ToolGroup::maps);
  EXPECT_NE(mcp_tool_group("list_people_entities"),
            kWithheldToolGroup);  // the round prompt keeps its entity sentence
  // The numbers are pinned as well as the names: inserting or reordering enumerators ahead of
  // these two shifts them and fails the test.
  EXPECT_EQ(static_cast<int>(ToolGroup::maps), 5);
  EXPECT_EQ(static_cast<int>(ToolGroup::unknown), 8);
}

}  // namespace
}  // namespace tavrin::decisions
