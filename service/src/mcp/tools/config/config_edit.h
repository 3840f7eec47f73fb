// What the changing configuration tools share: one read-edit-write of config.json under its
// write lock, and the check of values that become folder names.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mcp/tool_router.h"
#include "models/app_config.h"

namespace tavrin::mcp {

// An edit's verdict: the text of the success result, answered once the file is written, or the
// answer that ends the call with nothing written (an error result or a protocol error).
using ConfigEdit = std::variant<std::string, ToolOutcome>;

// Reads the configuration, lets `edit` change the record, writes it back, all under the write
// lock, so a change that the service or the desktop application makes meanwhile is not lost.
// Read and write failures are the -32603 errors of read_config_for_tool/write_config_for_tool.
ToolOutcome edit_config_for_tool(const McpToolServer& server,
                                 const std::function<ConfigEdit(models::AppConfig&)>& edit);

// None when `value` can stand as one folder name, else the refusal naming it (`what` says what
// it is: "identity id", "provider"): blank, "." or "..", or holding "/", "\" or ":".
std::optional<std::string> folder_name_refusal(std::string_view what, std::string_view value);

// "<prefix>-<n>" with the smallest n from 1 up that no id of `taken` has, so a removal never
// leaves two sources with one id.
std::string next_source_id(std::string_view prefix, const std::vector<std::string>& taken);

}  // namespace tavrin::mcp
