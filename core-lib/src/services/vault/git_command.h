// Runs the git program in the vault: fixed environment, no prompts, captured output, time limit.
//
// The git program is probed once per process; a handle made while none was found keeps none.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace tavrin::services::vault {

struct VaultRepo;

// A command still running after more than this is stopped.
inline constexpr std::chrono::seconds kGitTimeLimit{300};

// "git" when `git --version` starts and exits 0, else none. Probed on first call only.
std::optional<std::string> probe_git_command();

// Runs the handle's git command with "-C <root>" and `args`; returns its standard output (empty
// when it is not UTF-8). Errors: "no git command on this Mac", "cannot run {git}: {os error}",
// "git {args} took longer than {s}s and was stopped", "git {args}: {trimmed stderr}".
Result<std::string> run_git(const VaultRepo& repo, const std::vector<std::string>& args,
                            std::chrono::milliseconds time_limit = kGitTimeLimit);

}  // namespace tavrin::services::vault
