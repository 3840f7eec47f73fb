// The configuration and identity tools: show and merge config.json, keep the identities with
// their cloud and device sources, list the mounted volumes, and set the person's language. Each
// changing tool reads the file, edits the record and writes it back under the configuration's
// write lock; none of them tells the service, which sees the change on its next read.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/config_tool_params.h"
#include "mcp/tool_router.h"

namespace tavrin::mcp {

ToolOutcome get_config_tool(const McpToolServer& server);
ToolOutcome update_config_tool(const McpToolServer& server, const UpdateConfigParams& params);
ToolOutcome set_language_tool(const McpToolServer& server, const SetLanguageParams& params);

ToolOutcome list_identities_tool(const McpToolServer& server);
ToolOutcome create_identity_tool(const McpToolServer& server, const CreateIdentityParams& params);
ToolOutcome set_active_identity_tool(const McpToolServer& server, const SetActiveIdentityParams& params);

ToolOutcome add_cloud_source_tool(const McpToolServer& server, const AddCloudSourceParams& params);
ToolOutcome add_device_source_tool(const McpToolServer& server, const AddDeviceSourceParams& params);
ToolOutcome remove_cloud_source_tool(const McpToolServer& server, const RemoveSourceParams& params);
ToolOutcome remove_device_source_tool(const McpToolServer& server, const RemoveSourceParams& params);

// The folders mounted volumes appear in on this system: /media/<user>, /run/media/<user> (the
// user from $USER, else the account database) and /mnt.
std::vector<std::filesystem::path> volume_roots();
ToolOutcome detect_volumes_tool(const McpToolServer& server);
// The same over the given folders, in their order (for tests).
ToolOutcome detect_volumes_in(const McpToolServer& server, const std::vector<std::filesystem::path>& roots);

// A device or partition name as its folder name: characters outside ASCII transliterated,
// ASCII letters lower-cased, digits kept, every other run one "-", none at either end
// ("Backup Disk 2!" gives "backup-disk-2"; a name of separators only gives "").
std::string device_slug(std::string_view name);

}  // namespace tavrin::mcp
