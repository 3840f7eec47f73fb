// Claude Code refuses to start on a settings file whose "permissions" hold null values (its
// "Settings Error" screen). The repair drops those nulls. The path comes off the pane, which any
// program in it can print, so only Claude Code's own settings files are ever rewritten.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::integrations::agents {

// Whether `file` is one of Claude Code's settings files: "settings.json" in the app's Claude Code
// home (never the person's own), the vault's ".claude/settings.json" or ".claude/settings.local.json", or one
// of the service's session settings files. Compared as absolute, normalised paths.
bool is_claude_settings_file(const std::filesystem::path& file, const std::filesystem::path& vault);

// Removes every null member of the document's "permissions" object and, when one was removed,
// rewrites the file as pretty JSON (two-space indent, one line end) in one atomic replace that
// keeps its permission bits (a session settings file holds credentials).
// Files of the vault are read without following links. The count of removed members.
Result<std::size_t> repair_claude_settings_file(const std::filesystem::path& file,
                                                const std::filesystem::path& vault);

// repair_claude_settings_file of `file` as the session `session` sees it. A round nobody watches
// has its own Claude Code home, in its space (services/round_take/round_layer.h), bound at the
// rounds' home of the app's own, which is its template and which no repair writes: that home's
// settings file is repaired in the round's copy, read and written through its keeper's view and
// no link; another kind's home is none of the round's and is left (invalid input).
Result<std::size_t> repair_session_settings_file(std::string_view session, const std::filesystem::path& file,
                                                 const std::filesystem::path& vault);

}  // namespace tavrin::integrations::agents
