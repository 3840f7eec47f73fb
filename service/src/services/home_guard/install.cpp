#include "services/home_guard/install.h"

#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include "base/log.h"
#include "codec/json_read.h"
#include "platform/host.h"
#include "services/agent_files/agent_settings.h"
#include "services/home_guard/scope.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
constexpr std::string_view kLog = "tavrin::services::home_guard";
constexpr std::string_view kHookMatcher = "Bash|PowerShell|Glob|Grep|Read|Edit|MultiEdit|Write|NotebookEdit";

Error system_error(std::string_view what, const std::error_code& ec) {
  return Error(ec.message()).context(std::string(what));
}

std::string pretty(const json& value) {
  return value.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

enum class ReadState { missing, unreadable, ok };

// `relative` below the vault, reached through no link and read only as a regular file opened
// without blocking: a peer can commit these files as links, and what one points at outside the
// vault must never be merged into the settings written back (and pushed); a FIFO never hangs.
// Missing only when nothing stands there and no link (.claude itself, say) is on the way.
// `why` is what the read met, for a file there that could not be read.
ReadState read_file(const fs::path& vault, const fs::path& relative, std::string& text,
                    std::string* why = nullptr) {
  auto read = utils::file_io::read_text_beneath(vault, relative);
  if (!read) {
    if (!utils::leaves_folder(read.error()) && !utils::file_io::entry_exists(vault / relative))
      return ReadState::missing;
    if (why) *why = read.error().to_string();
    return ReadState::unreadable;
  }
  text = std::move(*read);
  return ReadState::ok;
}

}  // namespace

Result<std::string> never_read_hook_command() {
  std::error_code ec;
  const fs::path self = platform::current_executable_path(ec);
  if (ec) return fail(system_error("cannot name this binary for the home-guard hook", ec));
  const std::string text = self.string();
  if (text.find('\'') != std::string::npos)
    return fail("the binary's path contains a quote; the home-guard hook cannot name it safely");
  // Run by the agent under sh; the single quotes keep blanks in the path intact.
  return "'" + text + "' never-read-hook";
}

namespace {

// The deny list: the person's items without the rules of the previous run, then each current
// rule not yet present.
json updated_deny(const json& settings, const std::vector<std::string>& previous,
                  const std::vector<std::string>& rules) {
  json list = json::array();
  if (settings.contains("permissions") && settings["permissions"].is_object() &&
      settings["permissions"].contains("deny") && settings["permissions"]["deny"].is_array()) {
    for (const auto& item : settings["permissions"]["deny"]) {
      if (item.is_string() &&
          std::find(previous.begin(), previous.end(), item.get<std::string>()) != previous.end())
        continue;
      list.push_back(item);
    }
  }
  for (const auto& rule : rules)
    if (std::find(list.begin(), list.end(), json(rule)) == list.end()) list.push_back(rule);
  return list;
}

}  // namespace

Result<int> apply_never_read_guard(const fs::path& vault,
                                   const std::vector<decisions::ProtectedFolder>& closed) {
  // Two rounds starting at once both read, change and replace the one settings file: one at a
  // time, so neither reads the other's write half done nor writes back over it.
  static std::mutex one_at_a_time;
  const std::lock_guard held(one_at_a_time);
  const auto rules = decisions::home_guard_deny_rules(true, closed);
  const fs::path dir = vault / ".claude";
  const fs::path settings_path = dir / "settings.json";
  const fs::path record_path = dir / "never-read-applied.json";

  std::string text;
  const ReadState record_state = read_file(vault, ".claude/never-read-applied.json", text);
  json record =
      record_state == ReadState::ok ? codec::parse_json(text).value_or(json::object()) : json::object();
  if (!record.is_object()) record = json::object();

  if (rules.empty() && record_state == ReadState::missing) return 0;  // nothing applied, nothing to apply

  // The person's settings are never replaced wholesale: a file we cannot read or that is not an
  // object is refused when rules must go in, and left alone otherwise.
  json settings = json::object();
  std::string settings_text;
  std::string unread;
  const ReadState settings_state = read_file(vault, ".claude/settings.json", settings_text, &unread);
  std::optional<std::string> problem;
  if (settings_state == ReadState::unreadable) {
    problem = "cannot be read: " + unread;
  } else if (settings_state == ReadState::ok) {
    if (auto parsed = codec::parse_json(settings_text); !parsed) {
      problem = parsed.error().to_string();
    } else if (settings = std::move(*parsed); !settings.is_object()) {
      problem = "it holds no JSON object";
    }
  }
  if (problem) {
    if (!rules.empty())
      return fail(fmt::format("{} is not JSON ({}), so the home guard cannot be enforced",
                              settings_path.string(), *problem));
    TV_WARN(kLog, "home guard: {} is not JSON ({}); leaving it alone", settings_path.string(), *problem);
    return 0;
  }

  std::string command;
  if (!rules.empty()) {
    auto made = never_read_hook_command();
    if (!made) return fail(std::move(made.error()));
    command = std::move(*made);
  }

  json updated = settings;
  std::vector<std::string> previous;
  if (record.contains("deny") && record["deny"].is_array())
    for (const auto& item : record["deny"])
      if (item.is_string()) previous.push_back(item.get<std::string>());

  json deny = updated_deny(settings, previous, rules);
  if (!deny.empty()) {
    if (!updated.contains("permissions") || !updated["permissions"].is_object())
      updated["permissions"] = json::object();
    updated["permissions"]["deny"] = std::move(deny);
  } else if (updated.contains("permissions") && updated["permissions"].is_object()) {
    updated["permissions"].erase("deny");
  }

  json hooks = json::array();
  if (settings.contains("hooks") && settings["hooks"].is_object() && settings["hooks"].contains("PreToolUse"))
    hooks = strip_never_read_hook_groups(settings["hooks"]["PreToolUse"]);
  if (!rules.empty())
    hooks.push_back(
        {{"hooks", json::array({{{"command", command}, {"type", "command"}}})}, {"matcher", kHookMatcher}});
  if (!hooks.empty()) {
    if (!updated.contains("hooks") || !updated["hooks"].is_object()) updated["hooks"] = json::object();
    updated["hooks"]["PreToolUse"] = std::move(hooks);
  } else if (updated.contains("hooks") && updated["hooks"].is_object()) {
    updated["hooks"].erase("PreToolUse");
    if (updated["hooks"].empty()) updated.erase("hooks");
  }

  if (updated != settings) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(system_error("cannot create .claude/", ec));
    if (auto written = utils::atomic_write_file_blocking(settings_path, pretty(updated)); !written)
      return fail(std::move(written.error()).context("cannot replace " + settings_path.string()));
    TV_INFO(kLog, "home guard: {} folder(s) closed in {}", closed.size(), settings_path.string());
  }

  if (!rules.empty()) {
    if (auto written = utils::atomic_write_file_blocking(record_path, pretty(json{{"deny", rules}}));
        !written)
      return fail(std::move(written.error()).context("cannot replace " + record_path.string()));
  } else {
    std::error_code ignored;
    fs::remove(record_path, ignored);
  }
  return static_cast<int>(closed.size());
}

Result<int> apply_never_read_guard(const fs::path& vault) {
  return apply_never_read_guard(vault, guard_scope(vault).closed_folders);
}

}  // namespace tavrin::services
