/*
 * Finds the notes folder from the configuration file and answers the plug-in questions with fixed
 * results: no carried version, and an install that fails.
 */
#include "daemon/obsidian_plugin_standin.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

#include "platform/host.h"

namespace tavrin::daemon {

namespace fs = std::filesystem;

// An unreadable or malformed file, or a key that is not text, counts as unset. The override wins
// over the vault: {"tavrin_path": "/v"} alone gives /v/Notes, and neither key gives an empty path.
std::filesystem::path standin_notes_dir() {
  const char* dir = std::getenv("TV_CONFIG_DIR");
  const fs::path config = (dir && *dir ? fs::path(dir) : platform::config_home() / "Quobel") / "config.json";
  std::ifstream in(config);
  const auto value = in ? nlohmann::json::parse(in, nullptr, false) : nlohmann::json();
  auto text = [&](const char* key) {
    return value.is_object() && value.contains(key) && value[key].is_string() ? value[key].get<std::string>()
                                                                             : std::string();
  };
  if (auto notes = text("notes_path_override"); !notes.empty()) return notes;
  if (auto vault = text("tavrin_path"); !vault.empty()) return fs::path(vault) / "Notes";
  return {};
}

std::optional<std::string> standin_carried_plugin_version() { return std::nullopt; }

Result<PluginInstallOutcome> standin_install_obsidian_plugin(const fs::path&) {
  return fail("the Obsidian plug-in is not bundled with this build");
}

}  // namespace tavrin::daemon
