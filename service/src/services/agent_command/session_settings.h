// The settings a Claude Code session runs with: a document the service writes for the session,
// passed with "--settings" while the user settings file of its home is left out
// ("--setting-sources project,local"), with the credential keys of the person's settings (as the
// sign-in the app holds keeps them) carried over. The files are
// the owner's only and named by their content, so concurrent launches never overwrite each
// other's (a round keeps its own hooks); their content, which may hold credentials, is never
// logged.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "client/engine_homes.h"

namespace tavrin::services {

// What the session's command line gets: a piece of line (each part with its leading blank) for
// logs, and the same as argv words.
struct SessionSettingsArgs {
  std::string line;
  std::vector<std::string> argv;
  bool operator==(const SessionSettingsArgs&) const = default;
};

// The keys carried over from the person's settings, in order.
inline constexpr const auto& kCredentialSettingKeys = client::kClaudeCredentialSettingKeys;

// Where the person's Claude Code settings are read from: the sign-in the app holds
// (client/engine_homes.h), never the rounds' home, which rounds write; empty without a local
// data folder.
std::filesystem::path claude_user_settings_dir();

// <cache>/claude-session-settings-<first 16 hex digits of the text's SHA-256>.json.
std::filesystem::path session_settings_file(std::string_view text);

// The "--settings" argument for `settings_json`: written to its file unless there is nothing to
// merge and `write_file` is false (then passed inline). `write_file` also picks the line's
// quoting (PowerShell when set, POSIX else). Falls back to the inline text when the file cannot
// be written: alone when credentials were to be merged (the person's settings then stay in force
// and bring them), else after "--setting-sources".
SessionSettingsArgs prepare_claude_session_settings(std::string_view settings_json, bool write_file,
                                                    const std::filesystem::path& user_settings_dir);
SessionSettingsArgs prepare_claude_session_settings(std::string_view settings_json, bool write_file);

}  // namespace tavrin::services
