// Claude Code's own files around a session: whether its first run is done, the edits of
// ".claude.json" that let a session start straight into work (folder trusted, full-screen
// promotion seen, first run marked done), and the settings that refuse every permission request
// of an unattended round on the spot.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::integrations::agents {

// Why Claude Code's first run is not done: "it has never been run on this PC" when the
// ".claude.json" of the app's Claude Code home cannot be read, "its first-run questions are
// unanswered" unless "hasCompletedOnboarding" is true. None when it is done, or cannot be judged
// (no local data folder, not JSON). The person's sign-in and first-run answers are brought into
// the homes first (services::settle_engine_sign_in).
std::optional<std::string> claude_onboarding_gap();

// Sets "hasCompletedOnboarding" to true in the file at `path`. An unreadable or absent file and
// one that is not a JSON object are left alone; problems are logged, never returned.
void complete_claude_onboarding_flag(const std::filesystem::path& path);

// For one working folder: first brings the person's sign-in into the engines' homes
// (services::settle_engine_sign_in), then, in order, trusts the folder, marks the full-screen
// promotion seen and the first run done in the ".claude.json" of the app's Claude Code home
// (created when absent). Nothing without a local data folder.
void prepare_claude_json_for_session(const std::filesystem::path& working_folder);

// The refusal an unattended round's permission requests get (203 bytes).
inline constexpr std::string_view kUnattendedRefusal =
    "Nobody is watching this session, so nothing that needs a yes from a person can be approved here. Carry "
    "on without it: work from what you can already read, and say in your report what you could not check.";

// The settings document with its "hooks" replaced by one PermissionRequest hook that answers
// every request with a denial carrying kUnattendedRefusal. Blank or unreadable text starts from
// an empty object; JSON that is not an object comes back unchanged. Compact JSON.
std::string unattended_permission_hook_settings(std::string_view settings_json);

}  // namespace tavrin::integrations::agents
