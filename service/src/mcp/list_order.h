// Orders of the MCP server's JSON lists, as strict "comes before" tests for stable sorts:
// asset query rows nearest first (rows without a number under "distance_m" last), and tool
// entries by "name" in byte order (a missing or non-text name counts as "").
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace tavrin::mcp {

bool compare_by_distance_m(const nlohmann::json& a, const nlohmann::json& b);
bool compare_by_name(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace tavrin::mcp
