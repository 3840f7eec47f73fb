#include "mcp/tool_support/tool_config.h"

#include "mcp/tool_results.h"
#include "services/config_service.h"
#include "text/utf8.h"
#include "utils/files/file_io.h"

namespace tavrin::mcp {

namespace fs = std::filesystem;

ConfigOr<std::string> read_config_text_for_tool(const fs::path& config_path) {
  // The configuration is a few kilobytes; a runaway file must not fill memory.
  constexpr std::size_t kConfigReadLimit = std::size_t{16} << 20;
  auto text = utils::file_io::read_text(config_path, kConfigReadLimit);
  if (!text) return internal_error("Failed to read config: " + text.error().outermost());
  if (!text::is_valid_utf8(*text))
    return internal_error("Failed to read config: stream did not contain valid UTF-8");
  return std::move(*text);
}

ConfigOr<models::AppConfig> read_config_for_tool(const fs::path& config_path) {
  auto text = read_config_text_for_tool(config_path);
  if (auto* error = std::get_if<ProtocolError>(&text)) return std::move(*error);
  auto config = models::app_config_from_json_text(std::get<std::string>(text));
  if (!config) return internal_error("Failed to parse config: " + config.error().outermost());
  return std::move(*config);
}

std::optional<ProtocolError> write_config_for_tool(const fs::path& config_path,
                                                   const models::AppConfig& config) {
  std::string text;
  try {
    text = models::app_config_to_json_text(config);
  } catch (const std::exception& e) {
    return internal_error(std::string("Failed to serialize config: ") + e.what());
  }
  if (auto written = services::write_config_file_text(config_path, text); !written)
    return internal_error("Failed to write config: " + written.error().outermost());
  return std::nullopt;
}

ConfigOr<models::AppConfig> update_config_for_tool(
    const fs::path& config_path,
    const std::function<std::optional<ProtocolError>(models::AppConfig&)>& change) {
  services::ConfigWriteGuard guard(config_path);
  auto read = read_config_for_tool(config_path);
  if (auto* error = std::get_if<ProtocolError>(&read)) return std::move(*error);
  auto& config = std::get<models::AppConfig>(read);
  if (auto refused = change(config)) return std::move(*refused);
  if (auto failed = write_config_for_tool(config_path, config)) return std::move(*failed);
  return std::move(config);
}

ConfigOr<fs::path> tool_vault_root(const McpToolServer& server) {
  auto read = read_config_for_tool(server.config_path);
  if (auto* error = std::get_if<ProtocolError>(&read)) return std::move(*error);
  const auto& config = std::get<models::AppConfig>(read);
  if (config.tavrin_path.empty()) return internal_error("No data folder configured (tavrin_path is empty)");
  return fs::path(config.tavrin_path);
}

}  // namespace tavrin::mcp
