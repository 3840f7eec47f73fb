#include "services/agent_command/session_settings.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <optional>

#include "base/crypto.h"
#include "codec/json_read.h"
#include "services/agent_command/command_text.h"
#include "services/home_guard/engine_homes.h"
#include "utils/files/atomic_write.h"
#include "utils/files/paths.h"

namespace tavrin::services {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
constexpr std::size_t kUserSettingsLimit = std::size_t{16} << 20;

json object_or_empty(std::string_view text) {
  auto parsed = codec::parse_json(text);
  if (!parsed || !parsed->is_object()) return json::object();
  return std::move(*parsed);
}

// The settings document with the person's credential keys where it lacks them; none when the
// person's settings have none.
std::optional<std::string> merged_settings(std::string_view settings_json,
                                           const fs::path& user_settings_dir) {
  json user = json::object();
  // Through no link: the sign-in step writes the held folder.
  if (auto text = client::read_engine_file(user_settings_dir, "settings.json", kUserSettingsLimit))
    user = object_or_empty(*text);
  json merged;
  bool any = false;
  for (std::string_view key : kCredentialSettingKeys) {
    auto it = user.find(key);
    if (it == user.end() || it->is_null()) continue;
    if (!any) merged = object_or_empty(settings_json);
    any = true;
    if (auto own = merged.find(key); own == merged.end() || own->is_null()) merged[std::string(key)] = *it;
  }
  if (!any) return std::nullopt;
  return merged.dump(-1, ' ', false, json::error_handler_t::replace);
}

void add_settings(SessionSettingsArgs& args, std::string_view value, bool windows) {
  args.line += settings_flag_text(value, windows);
  if (!value.empty()) args.argv.insert(args.argv.end(), {"--settings", std::string(value)});
}

SessionSettingsArgs with_sources(std::string_view value, bool windows) {
  SessionSettingsArgs args{"  --setting-sources project,local", {"--setting-sources", "project,local"}};
  add_settings(args, value, windows);
  return args;
}
}  // namespace

fs::path claude_user_settings_dir() {
  const auto homes = app_engine_homes();
  return homes ? homes->sign_in_home(client::Engine::claude) : fs::path();
}

fs::path session_settings_file(std::string_view text) {
  const std::string hex = crypto::digest_hex(crypto::Hash::sha256, text).substr(0, 16);
  return utils::brand_cache_dir() / fmt::format("claude-session-settings-{}.json", hex);
}

SessionSettingsArgs prepare_claude_session_settings(std::string_view settings_json, bool write_file,
                                                    const fs::path& user_settings_dir) {
  const std::optional<std::string> merged = merged_settings(settings_json, user_settings_dir);
  if (!merged && !write_file) return with_sources(settings_json, false);
  const std::string_view text = merged ? std::string_view(*merged) : settings_json;
  const fs::path file = session_settings_file(text);
  if (utils::atomic_write_file_blocking(file, text, 0600)) return with_sources(file.string(), write_file);
  if (merged) {
    SessionSettingsArgs args;
    add_settings(args, settings_json, write_file);
    return args;
  }
  return with_sources(settings_json, write_file);
}

SessionSettingsArgs prepare_claude_session_settings(std::string_view settings_json, bool write_file) {
  return prepare_claude_session_settings(settings_json, write_file, claude_user_settings_dir());
}

}  // namespace tavrin::services
