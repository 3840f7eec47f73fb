/*
 * Answers for a plug-in that is not there: no version, and an install that fails without touching
 * the folder.
 */
#include "daemon/bridges/obsidian_plugin_standin.h"

namespace tavrin::daemon {

namespace fs = std::filesystem;

std::optional<std::string> standin_carried_plugin_version() { return std::nullopt; }

Result<PluginInstallOutcome> standin_install_obsidian_plugin(const fs::path&) {
  return fail("the Obsidian plug-in is not bundled with this build");
}

}  // namespace tavrin::daemon
