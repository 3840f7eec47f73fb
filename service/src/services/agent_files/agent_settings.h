// The vault's agent settings: takes the service's old MCP server entry out of ".mcp.json" and
// brings ".claude/settings.json" to the allow rules and readable folders this version needs,
// keeping everything else in both files.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavrin::services {

// The service's MCP server name, and its tool rule "mcp__quobel".
inline constexpr std::string_view kOwnMcpServer = "quobel";
inline constexpr std::string_view kOwnMcpToolRule = "mcp__quobel";
inline constexpr std::string_view kBrowserDownloadsReadRule = "Read(~/.browser-automation/downloads/**)";

// Removes `names` from the document's `mcpServers` object. Answers 0 when nothing was removed,
// 2 when the document now holds nothing but an empty `mcpServers`, else 1.
int remove_our_mcp_servers(nlohmann::json& document, const std::vector<std::string>& names);

// The folders the agent may also read: the browser tool's downloads, then the logs folder.
std::vector<std::string> agent_extra_read_dirs(const std::filesystem::path& home,
                                               const std::filesystem::path& logs_dir);

// Appends each folder to permissions.additionalDirectories unless already there.
void add_additional_directories(nlohmann::json& settings, const std::vector<std::string>& folders);

// Withdraws an earlier version's grant of the Downloads folder and its read rule.
void drop_downloads_grant(nlohmann::json& settings, std::string_view folder);

// "Bash({tool} tool:*)" and "PowerShell({tool} tool:*)".
std::vector<std::string> tool_permission_rules(std::string_view tool);

// Whether `allow` holds the browser downloads read rule.
bool has_browser_downloads_read_rule(const nlohmann::json& allow);

// The hook groups without those whose hooks run the never-read hook.
nlohmann::json strip_never_read_hook_groups(const nlohmann::json& groups);

// The rules that keep agents from writing the acceptance file (browser_handover.h), so an agent
// cannot grant itself the person's consent: "Edit(/<path>)" and "Write(/<path>)" of its
// absolute path (written "//..." as the rule syntax wants).
std::vector<std::string> handover_deny_rules(const std::filesystem::path& vault);

// Takes our server out of <vault>/.mcp.json, deleting the file when nothing else is left.
// A missing or unreadable file is left alone. Errors: "Failed to remove .mcp.json",
// "Failed to write .mcp.json".
Result<> clean_mcp_server_list(const std::filesystem::path& vault);

// Rewrites <vault>/.claude/settings.json with the rules of this version (the allow rules, the
// acceptance file's deny rules); `home` none skips the folder grants. A file of the wrong shape is left alone
// with a warning. Errors: "Failed to create .claude/ directory", "Failed to write .claude/settings.json".
Result<> update_agent_settings(const std::filesystem::path& vault,
                               const std::optional<std::filesystem::path>& home,
                               const std::filesystem::path& logs_dir);

// Pretty JSON with two-space indents, members in key order, and a final line break.
std::string agent_settings_json_text(const nlohmann::json& document);

}  // namespace tavrin::services
