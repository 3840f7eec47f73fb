// Installs the never-read hook and its permission deny rules into the vault's agent settings
// (".claude/settings.json"), remembering in ".claude/never-read-applied.json" which deny rules
// it added, so a later run replaces exactly its own entries and never the person's.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "decisions/naf_home_guard/naf_home_guard.h"

namespace tavrin::services {

// The command the guard's hook runs: this binary, single-quoted, and "never-read-hook".
Result<std::string> never_read_hook_command();

// Brings the vault's agent settings in line with `closed` (see the header comment) and answers
// the number of closed folders. With no closed folders it only removes what earlier runs added.
// A settings file that is not a JSON object is refused when there are rules to write and left
// alone (with a warning) otherwise.
Result<int> apply_never_read_guard(const std::filesystem::path& vault,
                                   const std::vector<decisions::ProtectedFolder>& closed);

// The same with the closed folders of `guard_scope(vault)`.
Result<int> apply_never_read_guard(const std::filesystem::path& vault);

}  // namespace tavrin::services
