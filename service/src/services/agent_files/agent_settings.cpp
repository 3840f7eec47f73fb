/*
 * Edits two JSON files in a vault by reading each whole, changing the parsed document in memory
 * and writing it back through one shared formatter. The small helpers at the top do the list work,
 * matching entries by exact text and leaving entries of other types in place. A file that cannot
 * be read or parsed is left as it is and still counts as success; failing to create, write or
 * remove something is returned as an error with context. Additions are made only where the entry
 * is missing, so running the update again adds nothing.
 */
#include "services/agent_files/agent_settings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <system_error>

#include "base/log.h"
#include "codec/json_read.h"
#include "services/agent_files/browser_handover.h"
#include "utils/files/file_io.h"
#include "utils/files/io_error.h"

namespace tavrin::services {
namespace fs = std::filesystem;
using nlohmann::json;
namespace {
constexpr std::string_view kLog = "tavrin::services::vault_service";
constexpr std::string_view kDownloadsReadRule = "Read(~/Downloads/**)";

// The command the agent runs: the service's executable name without ".exe".
std::string tool_name_strip_exe(std::string_view name, std::string_view exe, bool strip) {
  if (!strip) return std::string(name);
  // "quobeld.exe" becomes "quobeld"; a name without the ending passes through unchanged.
  if (exe.size() >= 4 && exe.ends_with(".exe")) exe.remove_suffix(4);
  return std::string(exe);
}

bool is_text(const json& v, std::string_view text) {
  // The type test must come first, because get_ref throws on a value that is not a string.
  return v.is_string() && v.get_ref<const std::string&>() == text;
}

bool contains_text(const json& array, std::string_view text) {
  return std::any_of(array.begin(), array.end(), [&](const json& v) { return is_text(v, text); });
}

// Drops every match, not just the first, and keeps the order of the rest: removing "a" from ["a",
// 1, "a", "b"] leaves [1, "b"]. Callers make sure beforehand that the value is an array.
void remove_text(json& array, std::string_view text) {
  json kept = json::array();
  for (auto& v : array)
    if (!is_text(v, text)) kept.push_back(std::move(v));
  array = std::move(kept);
}

void append_missing(json& array, std::string_view text) {
  if (!contains_text(array, text)) array.push_back(std::string(text));
}

// permissions.allow when it is an array, else null.
json* allow_array(json& settings) {
  // operator[] adds missing keys as null and throws when permissions is neither an object nor
  // null, so callers must have ruled that shape out.
  json& allow = settings["permissions"]["allow"];
  return allow.is_array() ? &allow : nullptr;
}

void warn_unreadable(const fs::path& file) {
  TV_WARN(kLog, "{} is not readable JSON; leaving it as it is", file.string());
}
}  // namespace

std::string agent_settings_json_text(const json& document) {
  return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

int remove_our_mcp_servers(json& document, const std::vector<std::string>& names) {
  if (!document.is_object()) return 0;
  auto servers = document.find("mcpServers");
  if (servers == document.end() || !servers->is_object()) return 0;
  size_t removed = 0;
  for (const std::string& name : names) removed += servers->erase(name);
  // An mcpServers that was already empty also ends here, so a file from which nothing was taken is
  // neither rewritten nor deleted.
  if (removed == 0) return 0;
  // Any other top-level key means the file holds something of the person's. {"mcpServers":
  // {"quobel": {}}} gives 2, but with a further key beside mcpServers it gives 1, even though the
  // server list is then empty.
  for (auto it = document.begin(); it != document.end(); ++it)
    if (it.key() != "mcpServers") return 1;
  return servers->empty() ? 2 : 1;
}

std::vector<std::string> agent_extra_read_dirs(const fs::path& home, const fs::path& logs_dir) {
  return {(home / ".browser-automation" / "downloads").string(), logs_dir.string()};
}

void add_additional_directories(json& settings, const std::vector<std::string>& folders) {
  json& permissions = settings["permissions"];
  // A null, which is also what operator[] has just inserted for a missing key, turns into an
  // object on the first write below. Any other type would make that write throw.
  if (!permissions.is_object() && !permissions.is_null()) return;
  if (!permissions.contains("additionalDirectories")) permissions["additionalDirectories"] = json::array();
  json& dirs = permissions["additionalDirectories"];
  if (!dirs.is_array()) return;
  for (const std::string& folder : folders) append_missing(dirs, folder);
}

void drop_downloads_grant(json& settings, std::string_view folder) {
  // Checking with contains before operator[] keeps this from adding an empty permissions entry
  // where there was none.
  if (!settings.is_object() || !settings.contains("permissions")) return;
  json& permissions = settings["permissions"];
  if (!permissions.is_object()) return;
  if (auto dirs = permissions.find("additionalDirectories"); dirs != permissions.end() && dirs->is_array())
    remove_text(*dirs, folder);
  if (auto allow = permissions.find("allow"); allow != permissions.end() && allow->is_array())
    remove_text(*allow, kDownloadsReadRule);
}

std::vector<std::string> tool_permission_rules(std::string_view tool) {
  return {fmt::format("Bash({} tool:*)", tool), fmt::format("PowerShell({} tool:*)", tool)};
}

bool has_browser_downloads_read_rule(const json& allow) {
  return allow.is_array() && contains_text(allow, kBrowserDownloadsReadRule);
}

// One matching hook drops its whole group, along with any other hooks in it. The command is
// compared by its ending, so the path in front of the name does not matter. Entries of an
// unexpected shape are kept, and input that is not an array gives an empty array.
json strip_never_read_hook_groups(const json& groups) {
  json kept = json::array();
  if (!groups.is_array()) return kept;
  for (const json& group : groups) {
    bool ours = false;
    if (group.is_object()) {
      auto hooks = group.find("hooks");
      if (hooks != group.end() && hooks->is_array()) {
        for (const json& hook : *hooks) {
          if (!hook.is_object()) continue;
          auto command = hook.find("command");
          if (command != hook.end() && command->is_string() &&
              command->get_ref<const std::string&>().ends_with("never-read-hook"))
            ours = true;
        }
      }
    }
    if (!ours) kept.push_back(group);
  }
  return kept;
}

std::vector<std::string> handover_deny_rules(const fs::path& vault) {
  std::error_code ec;
  // The error_code overload reports failure instead of throwing; the path is then used as
  // browser_handover_path gave it.
  fs::path file = fs::absolute(browser_handover_path(vault), ec);
  if (ec) file = browser_handover_path(vault);
  // Resolving "." and ".." in the text gives differently spelled paths to one vault the same rule,
  // so append_missing finds it on the next run. With an absolute path the slash in the format
  // doubles up: "/v/x" becomes "Edit(//v/x)".
  file = file.lexically_normal();
  return {fmt::format("Edit(/{})", file.string()), fmt::format("Write(/{})", file.string())};
}

Result<> clean_mcp_server_list(const fs::path& vault) {
  const fs::path file = vault / ".mcp.json";
  if (!utils::file_io::entry_exists(file)) return {};
  auto text = utils::file_io::read_utf8_text(file);
  if (!text) return {};
  auto parsed = codec::parse_json(*text);
  if (!parsed) {
    warn_unreadable(file);
    return {};
  }
  json document = std::move(*parsed);
  // For 0 nothing is written, so a file without our entry keeps its own formatting.
  switch (remove_our_mcp_servers(document, {std::string(kOwnMcpServer)})) {
    case 2: {
      std::error_code ec;
      fs::remove(file, ec);
      if (ec) return fail(utils::io_error(ec).context("Failed to remove .mcp.json"));
      TV_INFO(kLog, "Removed .mcp.json (it held only our {} entry)", kOwnMcpServer);
      return {};
    }
    case 1:
      if (auto written = utils::file_io::write_text(file, agent_settings_json_text(document)); !written)
        return fail(std::move(written.error()).context("Failed to write .mcp.json"));
      TV_INFO(kLog, "Removed our {} entry from .mcp.json; kept the rest", kOwnMcpServer);
      return {};
    default:
      return {};
  }
}

Result<> update_agent_settings(const fs::path& vault, const std::optional<fs::path>& home,
                               const fs::path& logs_dir) {
  // With `strip` true the first argument plays no part, and the result is "quobeld".
  const std::string tool = tool_name_strip_exe(kOwnMcpServer, "quobeld.exe", true);
  const fs::path dir = vault / ".claude";
  if (auto made = utils::file_io::make_dirs(dir); !made)
    return fail(std::move(made.error()).context("Failed to create .claude/ directory"));
  const fs::path file = dir / "settings.json";

  json settings = json::object();
  if (utils::file_io::entry_exists(file)) {
    auto text = utils::file_io::read_utf8_text(file);
    // Text that does not parse becomes null, which the is_object test below then turns away.
    if (text) settings = codec::parse_json(*text).value_or(json());
    // The person's file is never replaced by one we could not read.
    if (!text || !settings.is_object() ||
        (settings.contains("permissions") && !settings["permissions"].is_object() &&
         !settings["permissions"].is_null())) {
      warn_unreadable(file);
      return {};
    }
  }

  json& permissions = settings["permissions"];
  // contains answers false for a null permissions as well, and the assignment then makes it an
  // object. A list that exists but is not an array is left alone by the checks that follow.
  if (!permissions.contains("allow")) permissions["allow"] = json::array();
  if (json* allow = allow_array(settings)) {
    // The rule for the MCP tool gives way to rules for the command the agent now runs.
    remove_text(*allow, kOwnMcpToolRule);
    for (const std::string& rule : tool_permission_rules(tool)) append_missing(*allow, rule);
    for (std::string_view rule :
         {"Bash(browser-automation:*)", "Skill(browser-automation)", "PowerShell(browser-automation:*)"})
      append_missing(*allow, rule);
  }
  if (!permissions.contains("deny")) permissions["deny"] = json::array();
  if (json& deny = permissions["deny"]; deny.is_array())
    for (const std::string& rule : handover_deny_rules(vault)) append_missing(deny, rule);
  if (home) {
    add_additional_directories(settings, agent_extra_read_dirs(*home, logs_dir));
    if (json* allow = allow_array(settings); allow && !has_browser_downloads_read_rule(*allow))
      allow->push_back(std::string(kBrowserDownloadsReadRule));
    // Matching is by exact text, so withdrawing the Downloads grant leaves the browser downloads
    // rule added just above in place.
    drop_downloads_grant(settings, (*home / "Downloads").string());
  }
  if (auto servers = settings.find("enabledMcpjsonServers"); servers != settings.end()) {
    if (servers->is_null()) {
      settings.erase(servers);
    } else if (servers->is_array()) {
      remove_text(*servers, kOwnMcpServer);
      // A list that is empty, whether from this removal or from before, is taken out along with
      // its key.
      if (servers->empty()) settings.erase(servers);
    }
  }

  if (auto written = utils::file_io::write_text(file, agent_settings_json_text(settings)); !written)
    return fail(std::move(written.error()).context("Failed to write .claude/settings.json"));
  TV_INFO(kLog, "Updated .claude/settings.json: `{} tool` allowed", tool);
  return {};
}

}  // namespace tavrin::services
