// Claude Code's own state file, ".claude.json" in its configuration folder: in the app's own
// Claude Code home (client/engine_homes.h) the two keys set before a round so an unattended
// session meets neither the folder-trust dialog nor the full-screen promotion; in the sign-in
// the app holds, which account it is signed in with. Only the account's e-mail and plan type are
// ever read out of it, and its text is never logged.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::client {
enum class EngineHomeKind;
}

namespace tavrin::integrations::agents {

// none: no plan type named; paid: a Claude subscription; other: any other plan type (its text).
enum class ClaudePlanKind { none, paid, other };

struct ClaudeAccount {
  std::optional<std::string> email;
  ClaudePlanKind plan = ClaudePlanKind::none;
  std::string other_plan;  // the plan type when `plan` is other
  bool operator==(const ClaudeAccount&) const = default;
};

// The state file of the app's own Claude Code home for runs of `kind`, the one every Claude Code
// the service starts of that kind uses; none without a local data folder.
std::optional<std::filesystem::path> claude_user_file(client::EngineHomeKind kind);

// The state file of the sign-in the app holds; none without a local data folder.
std::optional<std::filesystem::path> claude_held_file();

// Whether the file reads and parses as JSON.
bool claude_user_file_parses(const std::filesystem::path& file);

// The account of the parsed file: none unless "oauthAccount" is an object. The e-mail is
// "emailAddress" trimmed (empty: none); the plan "organizationType" trimmed: claude_max,
// claude_pro, claude_team and claude_enterprise are paid, empty or absent none, others other.
std::optional<ClaudeAccount> claude_oauth_account_from_json(const nlohmann::json& root);

// The account of the held sign-in's state file; none when there is no local data folder, no
// readable file or no JSON.
std::optional<ClaudeAccount> read_claude_json();

// Marks `folder` (and, when it holds a backslash, its slash form) trusted under "projects".
// A missing file is created (0600); a file that is not a JSON object, is unreadable or whose
// "projects" or folder entry is not an object is left alone; without a change nothing is written.
void pre_trust_claude_project(const std::filesystem::path& file, std::string_view folder);

// Sets "fullscreenUpsellSeenCount" to 99 unless it is an integer above 98. Never creates the file.
void mark_claude_fullscreen_upsell_seen(const std::filesystem::path& file);

// How every edit writes the file back: compact JSON, keys in byte order at every level (an
// error with the serialiser's message when it cannot be written), put in place through a
// temporary sibling and a rename so a crash never truncates the sign-in state. An existing
// file keeps its mode; a new one is the owner's only.
Result<std::string> claude_user_file_text(const nlohmann::json& root);
Result<> replace_claude_user_file(const std::filesystem::path& file, std::string_view text);

}  // namespace tavrin::integrations::agents
