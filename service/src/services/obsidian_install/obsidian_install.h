// Installing the system's Obsidian plug-in ("tavrin-ai") into a notes folder and enabling it in
// Obsidian's list of community plug-ins. Installing again is the update: the three plug-in files
// are always rewritten, the plug-in's own settings file (data.json) is kept byte for byte.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace tavrin::services {

inline constexpr std::string_view kObsidianPluginId = "tavrin-ai";

struct ObsidianInstallResult {
  std::filesystem::path plugin_dir;
  bool freshly_installed = false;        // the plug-in folder did not exist before
  bool preserved_user_settings = false;  // a data.json was there, read and written back
  std::size_t bytes_written = 0;         // the three plug-in files
};

// <notes>/.obsidian/plugins/tavrin-ai
std::filesystem::path obsidian_plugin_dir(const std::filesystem::path& notes_dir);

// Writes the plug-in into `notes_dir` and enables it. Fails with "Notes folder does not exist at
// {N}. Set up the data folder first (Settings → Migrations)." (nothing written), "create plugin
// dir {P}", "write {path}", "restore user data.json at {path}", or "update community-plugins.json"
// over "read {C}", "write {C}" or, when the list is not a JSON array of texts, "not a JSON array
// of plugin ids: {C}" (the person's list is then left as it was).
Result<ObsidianInstallResult> install_obsidian_plugin(const std::filesystem::path& notes_dir);

// Both manifest.json and main.js are in the plug-in folder (presence only).
bool obsidian_plugin_installed(const std::filesystem::path& notes_dir);

// The version of the manifest the service installs ("0.1.0"); none when it does not read.
std::optional<std::string> current_plugin_version();

}  // namespace tavrin::services
