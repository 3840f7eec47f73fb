// Files the sync sets up in the vault so that git works with it: the merge driver for files the
// service regenerates (repository configuration plus a managed block in .gitattributes) and a
// pre-rebase hook that stops the user from rebasing a vault whose pulling the service owns.
// Both calls are idempotent: a second call writes nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace tavrin::services::vault {

struct VaultRepo;

// The merge driver "app-regenerated" in the repository's configuration and the managed block,
// kept last in the vault's .gitattributes. Errors carry libgit2's or the file system's text.
Result<> ensure_regenerated_merge_rule(const VaultRepo& repo, const std::filesystem::path& root);

// With `install`, writes the service's pre-rebase hook (executable) naming `command`; without,
// removes the service's hook. A hook of the user's own is never touched. A `command` that the
// hook's double-quoted echo would expand ('"', '$', '`', '\', line breaks) is refused.
Result<> ensure_pre_rebase_hook(const VaultRepo& repo, bool install, const std::string& command);

// The command the hook tells the user to run: the service executable's path in single quotes,
// or "quobeld" when the path is unknown. A path holding a single quote cannot be quoted safely
// and is refused.
Result<std::string> pre_rebase_hook_command(const std::optional<std::filesystem::path>& executable);

}  // namespace tavrin::services::vault
