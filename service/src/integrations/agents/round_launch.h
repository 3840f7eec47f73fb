// Starting one unattended round of an agent on the vault: the session's name, the vault's
// never-read guard, the full prompt with its tool section and completion instruction, a new tmux
// session in the vault, the launch typed into it and the round's transcript record. Blocking:
// run it where blocking is allowed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::integrations::agents {

inline constexpr std::string_view kGuardRefusal =
    "the folders closed to the agent could not be enforced, so the round was not started";

// The round prompt as the agent gets it: the task, the tool section and the completion
// instruction naming `sentinel`, joined by blank lines.
std::string full_round_prompt(std::string_view prompt, std::string_view sentinel);

// A command hook in the vault's ".claude/settings.json" or ".claude/settings.local.json" that
// the never-read guard did not write: a refusal naming the file, else nothing. Claude Code
// honours those files' hooks, and a pull or an earlier round can write them.
std::optional<std::string> foreign_vault_hook(const std::filesystem::path& vault);

// A fresh version-4 UUID in lower-case 8-4-4-4-12 form.
std::string new_session_uuid();

// Starts the round and answers its session name, or the refusal or failure that stopped it.
// `kind` is used unchanged in the name; "troubleshoot" rounds are watched by a person, so they
// get neither the unattended marker nor the hook that turns permission requests down. With the
// Codex CLI configured the round is Codex's (codex_round.h), after the vault guard.
Result<std::string> start_round_session(const std::string& claude_program, const std::string& kind,
                                        const std::string& prompt, const std::filesystem::path& vault);

}  // namespace tavrin::integrations::agents
