/*
 * Reads and edits Claude Code's user file in the engine homes the app keeps, so that first-run
 * questions do not hold up a session. One function reports what is still unanswered, and another
 * fills in the onboarding flag; preparing a session does this for each home kind, after the
 * sign-in has been settled. Separately, a settings text is given a hook that refuses permission
 * requests when nobody is there to answer.
 */
#include "integrations/agents/claude_files.h"

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "client/engine_homes.h"
#include "codec/json_read.h"
#include "integrations/agents/claude_user_file.h"
#include "services/home_guard/engine_homes.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/files/file_io.h"

namespace tavrin::integrations::agents {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
constexpr std::string_view kLog = "tavrin::integrations::agents::claude_files";
// 256 shifted left by 20 is 268,435,456 bytes, the most that is read of a state file.
constexpr std::size_t kClaudeStateLimit = std::size_t{256} << 20;

// A flag of another type, such as the string "true", counts as not done.
bool onboarding_done(const json& root) {
  if (!root.is_object()) return false;
  auto flag = root.find("hasCompletedOnboarding");
  return flag != root.end() && flag->is_boolean() && flag->get<bool>();
}
}  // namespace

// An empty result means either that nothing is missing or that it could not be judged, because the
// path is unknown or the file is not JSON. Callers cannot tell these apart.
std::optional<std::string> claude_onboarding_gap() {
  // The home starts with the person's own first-run answers, when the app finds any.
  services::settle_engine_sign_in();
  // Judged where the app's first run takes place, the set-up steps' home; every other kind's
  // home gets those answers when it starts (client::settle_engine_sign_in) and the flag before
  // each session.
  auto file = claude_user_file(client::EngineHomeKind::steps);
  if (!file) return std::nullopt;
  auto text = utils::file_io::read_text(*file, kClaudeStateLimit);
  if (!text) return "it has never been run on this PC";
  auto root = codec::parse_json(*text);
  if (!root) return std::nullopt;
  if (onboarding_done(*root)) return std::nullopt;
  return "its first-run questions are unanswered";
}

void complete_claude_onboarding_flag(const fs::path& path) {
  auto text = utils::file_io::read_text(path, kClaudeStateLimit);
  if (!text) return;
  auto root = codec::parse_json(*text);
  if (!root) {
    TV_WARN(kLog, "not completing Claude Code's onboarding flag: {} is not JSON", path.string());
    return;
  }
  // A finished file is not rewritten, so repeated calls leave it alone. A root that is not an
  // object cannot take the key.
  if (onboarding_done(*root) || !root->is_object()) return;
  (*root)["hasCompletedOnboarding"] = true;
  auto updated = claude_user_file_text(*root);
  if (!updated) {
    TV_WARN(kLog, "could not re-serialise {}: {}", path.string(), updated.error().to_string());
    return;
  }
  if (auto written = replace_claude_user_file(path, *updated); !written) {
    TV_WARN(kLog, "could not write the onboarding flag to {}: {}", path.string(),
            written.error().to_string());
    return;
  }
  TV_INFO(
      kLog,
      "completed Claude Code's onboarding flag in {} — the wizard is flag-gated, and skipping it is how the "
      "sign-in step shows only the sign-in",
      path.string());
}

void prepare_claude_json_for_session(const fs::path& working_folder) {
  services::settle_engine_sign_in();
  for (client::EngineHomeKind kind : client::kEngineHomeKinds) {
    auto file = claude_user_file(kind);
    if (!file) return;
    pre_trust_claude_project(*file, text::utf8_lossy(working_folder.string()));
    mark_claude_fullscreen_upsell_seen(*file);
    complete_claude_onboarding_flag(*file);
  }
}

std::string unattended_permission_hook_settings(std::string_view settings_json) {
  json settings = json::object();
  if (const std::string_view trimmed = text::trim(settings_json); !trimmed.empty()) {
    if (auto parsed = codec::parse_json(trimmed)) {
      // A value such as [1] is handed back without the hook, since setting a string key on an
      // array would throw.
      if (!parsed->is_object()) return parsed->dump(-1, ' ', false, json::error_handler_t::replace);
      settings = std::move(*parsed);
    }
  }
  const json answer = {
      {"hookSpecificOutput",
       {{"hookEventName", "PermissionRequest"},
        {"decision", {{"behavior", "deny"}, {"message", std::string(kUnattendedRefusal)}}}}}};
  // The answer is JSON inside a shell command inside JSON: single quotes keep its double quotes
  // from the shell, and the final dump escapes them again.
  const json hook = {{"type", "command"}, {"command", "echo '" + answer.dump() + "'"}};
  // Replaces the whole "hooks" entry, while other settings keep their values. The matcher "*"
  // covers every tool.
  settings["hooks"] = {
      {"PermissionRequest", json::array({{{"matcher", "*"}, {"hooks", json::array({hook})}}})}};
  return settings.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace tavrin::integrations::agents
