#include "daemon/bridges/obsidian.h"

#include <nlohmann/json.hpp>

#include "codec/json_members.h"
#include "codec/json_read.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "utils/files/file_io.h"

namespace tavrin::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The installed plug-in's manifest lies in the vault: read only as a bounded regular file, so a
// FIFO put in its place cannot hold the status route.
constexpr std::size_t kManifestReadLimit = 64 * 1024;

std::optional<std::string> manifest_version(const fs::path& manifest) {
  auto text = utils::file_io::read_text(manifest, kManifestReadLimit);
  if (!text) return std::nullopt;
  const auto value = codec::parse_json(*text).value_or(nlohmann::json());
  if (!value.is_object() || !value.contains("version") || !value["version"].is_string()) return std::nullopt;
  return value["version"].get<std::string>();
}

// A configuration that cannot be loaded counts as the default one: neither route fails for it.
fs::path configured_notes_dir() {
  auto config = services::load_app_config();
  return models::app_config_notes_dir(config ? *config : models::app_config_default());
}

}  // namespace

ordered_json obsidian_status_reply(const fs::path& notes_dir,
                                   const std::optional<std::string>& bundled_version) {
  const fs::path dir = obsidian_plugin_dir(notes_dir);
  const bool installed = obsidian_plugin_installed(notes_dir);
  ordered_json reply;
  reply["installed"] = installed;
  reply["plugin_dir"] = dir.string();
  reply["bundled_version"] = codec::text_or_null<ordered_json>(bundled_version);
  reply["installed_version"] =
      codec::text_or_null<ordered_json>(installed ? manifest_version(dir / "manifest.json") : std::nullopt);
  return reply;
}

ordered_json obsidian_install_reply(const Result<PluginInstallOutcome>& outcome,
                                    const std::optional<std::string>& bundled_version) {
  ordered_json reply;
  if (!outcome) {
    const std::string& error = outcome.error().outermost();
    reply["ok"] = false;
    reply["message"] = "Install failed: " + error;
    if (bundled_version) reply["bundled_version"] = *bundled_version;
    reply["error"] = error;
    return reply;
  }
  std::string message = outcome->freshly_installed ? "Installed" : "Updated";
  if (bundled_version) message += " v" + *bundled_version;
  message += " \u2192 " + outcome->plugin_dir.string();
  if (outcome->preserved_user_settings) message += " (preserved existing settings)";
  reply["ok"] = true;
  reply["message"] = message;
  reply["plugin_dir"] = outcome->plugin_dir.string();
  reply["freshly_installed"] = outcome->freshly_installed;
  reply["preserved_user_settings"] = outcome->preserved_user_settings;
  if (bundled_version) reply["bundled_version"] = *bundled_version;
  return reply;
}

ordered_json handle_obsidian_status() {
  return obsidian_status_reply(configured_notes_dir(), services::current_plugin_version());
}

ordered_json handle_obsidian_install() {
  const fs::path notes = configured_notes_dir();
  return obsidian_install_reply(services::install_obsidian_plugin(notes), services::current_plugin_version());
}

}  // namespace tavrin::daemon
