// Runs the git program in the vault: guarded environment, no prompts, captured output, time limit.
//
// The git program is probed once per process; a handle made while none was found keeps none.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tavrin::services::vault {

struct VaultRepo;

// A command still running after more than this is stopped.
inline constexpr std::chrono::seconds kGitTimeLimit{300};

// "git" when `git --version` starts and exits 0, else none. Probed on first call only.
std::optional<std::string> probe_git_command();

// The environment every git command line the service runs starts with, in the repository at
// `repo`: whatever a round wrote into the repository's configuration, its hooks or its
// ".gitattributes", no hook, fsmonitor, helper, filter, pager, ssh or proxy program of its
// choosing runs out here; the person's ~/.gitconfig and $XDG_CONFIG_HOME/git/config are not read
// (the service's private copy is, private_git_config), nor the system's file unless it is root's.
// The programs git runs by name come from the system's program folders only. `git` is the
// program (it is asked which filter and diff drivers the configuration names, to empty each).
// The question is given `limit` at most.
std::vector<std::pair<std::string, std::string>> guarded_git_environment(
    const std::string& git, const std::filesystem::path& repo,
    std::chrono::milliseconds limit = std::chrono::seconds(20));

// Whether a remote's address names a folder of this computer, as git tells one ("file://", or
// no "scheme://" and no ":" before the first "/"), and not another computer.
bool names_a_folder(std::string_view url);

// Whether the remote "origin" as the person configured it (its address and push address, before
// any rewrite) is a folder of this computer; false without one.
bool origin_is_a_folder(const VaultRepo& repo);

// Runs the handle's git command with "-C <root>" and `args` in the guarded environment, with the
// root as its work tree and the vault's own ".git" as its repository and common folder, and no
// local-file transport unless the remote "origin" is a folder; returns its standard output (empty
// when it is not UTF-8). Errors: "no git command on this computer", "cannot run {git}: {os error}",
// "git {args} took longer than {s}s and was stopped", "git {args}: {trimmed stderr}".
Result<std::string> run_git(const VaultRepo& repo, const std::vector<std::string>& args,
                            std::chrono::milliseconds time_limit = kGitTimeLimit);

}  // namespace tavrin::services::vault
