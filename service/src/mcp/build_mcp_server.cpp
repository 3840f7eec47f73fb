#include "mcp/build_mcp_server.h"

#include "decisions/mcp_tools/tool_groups.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/vault_cache_dir.h"
#include "services/vault_guard.h"
#include "utils/files/paths.h"

namespace tavrin::mcp {

void withhold_tool_group(ToolTable& tools) {
  std::erase_if(tools,
                [](const auto& entry) { return entry.second.family == decisions::kWithheldToolGroup; });
}

Result<McpToolServer> build_mcp_server(const ToolTableFiller& fill) {
  auto config = with_context(services::load_app_config(), "Failed to load config");
  if (!config) return std::unexpected(std::move(config.error()));
  // The tools read and write vault files as the service does: never through a link, so a link
  // in the vault cannot carry an entity read or edit to a file outside it.
  services::guard_vault_folders(*config);
  McpToolServer server;
  server.registry_dir = models::app_config_registry_dir(*config);
  server.index_path = services::vault_cache_dir() / "registry_index.sqlite";
  auto config_path = with_context(services::app_config_file_path(), "Failed to get config path");
  if (!config_path) return std::unexpected(std::move(config_path.error()));
  server.config_path = std::move(*config_path);
  server.log_path = utils::app_log_path();
  if (fill) fill(server);
  withhold_tool_group(server.tools);
  return server;
}

}  // namespace tavrin::mcp
