// The facts of the Sessions screen that come from files and the index, never from the service:
// the vault folder, the configuration that lets an agent reach this vault's MCP server, the
// plug-in commands, the Claude back end and engine the vault names, and the last period closed.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "decisions/using_the_app/edition.h"
#include "desktop/dispatcher.h"

namespace tavrin::desktop::sessions {

// The two commands that add an edition's Claude Code plug-in; none for an edition without one.
std::optional<std::array<std::string, 2>> agent_plugin_lines(decisions::Edition edition);

// The MCP configuration that starts `service`'s MCP server for `vault`, as pretty JSON with its
// keys in byte order.
std::string mcp_snippet(const std::filesystem::path& service, const std::filesystem::path& vault);

// The greatest period (byte-wise) of the runs whose status is exactly "done", over every books.
std::optional<std::string> last_closed_period(const std::filesystem::path& vault);

// The `sessions_page` reply for `vault`; `service` is where the service executable was looked
// for, and a failed lookup leaves `mcp` null.
nlohmann::json sessions_page(const std::filesystem::path& vault,
                             const Result<std::filesystem::path>& service);

// `sessions_page`.
CommandTable sessions_page_command_table();

}  // namespace tavrin::desktop::sessions
