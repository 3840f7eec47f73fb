// The routes through which a client asks whether the system's Obsidian plug-in is installed in
// the notes folder (GET /obsidian/status) and has it installed or updated (POST
// /obsidian/install). Both answer a JSON object with HTTP status 200; an install failure is
// reported inside the object.
#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "base/error.h"
#include "services/obsidian_install/obsidian_install.h"

namespace tavrin::daemon {

using services::obsidian_plugin_dir;
using services::obsidian_plugin_installed;
using PluginInstallOutcome = services::ObsidianInstallResult;

// {installed, plugin_dir, bundled_version, installed_version} for `notes_dir`. Never fails: an
// unreadable manifest gives a null installed_version.
nlohmann::ordered_json obsidian_status_reply(const std::filesystem::path& notes_dir,
                                             const std::optional<std::string>& bundled_version);

// {ok, message, plugin_dir?, freshly_installed?, preserved_user_settings?, bundled_version?, error?}
// for an installer outcome; absent keys are left out, not null.
nlohmann::ordered_json obsidian_install_reply(const Result<PluginInstallOutcome>& outcome,
                                              const std::optional<std::string>& bundled_version);

// The route bodies: configuration and plug-in from this machine.
nlohmann::ordered_json handle_obsidian_status();
nlohmann::ordered_json handle_obsidian_install();

}  // namespace tavrin::daemon
