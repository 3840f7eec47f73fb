// STAND-IN until the Obsidian plug-in installer lands (it carries the plug-in's program, which
// is built with the time-log parser): the least the plug-in routes need of it. Swap for the
// real module and delete this file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace tavrin::daemon {

// What the plug-in installer reports after writing the plug-in into a notes folder.
struct PluginInstallOutcome {
  std::filesystem::path plugin_dir;
  bool freshly_installed = false;
  bool preserved_user_settings = false;
};

// The version of the plug-in this program carries: none, as no plug-in is bundled yet.
std::optional<std::string> standin_carried_plugin_version();

// Fails: there is no bundled plug-in to install yet.
Result<PluginInstallOutcome> standin_install_obsidian_plugin(const std::filesystem::path& notes_dir);

}  // namespace tavrin::daemon
