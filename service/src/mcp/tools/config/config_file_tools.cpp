// get_config, update_config and set_language.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "codec/json_text_sink.h"
#include "decisions/i18n/language_instruction.h"
#include "mcp/tool_results.h"
#include "mcp/tool_support/tool_config.h"
#include "mcp/tools/config/config_edit.h"
#include "mcp/tools/config/config_tools.h"
#include "models/config_secrets.h"
#include "services/agent_session_scope.h"

namespace tavrin::mcp {

namespace fs = std::filesystem;

namespace {

using models::is_secret_config_key;
using models::kRedactedValue;

// Whether a secret's place in `value` holds the stand-in get_config shows, which written back
// would replace the person's secret.
bool holds_redacted_secret(const nlohmann::json& value, bool secret_place = false) {
  if (value.is_string()) return secret_place && value.get_ref<const std::string&>() == kRedactedValue;
  if (value.is_array()) {
    for (const auto& item : value)
      if (holds_redacted_secret(item, secret_place)) return true;
  } else if (value.is_object()) {
    for (const auto& [key, member] : value.items())
      if (holds_redacted_secret(member, secret_place || is_secret_config_key(key))) return true;
  }
  return false;
}

// Keys the configuration reader also takes under an old name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kOldKeyNames = {
    {{"ollama_model", "claude_ollama_model"}, {"swiftlm_llm_model", "claude_swiftlm_model"}}};

// The sign-in's own keys: a tool never sets them.
constexpr std::array<std::string_view, 3> kAccountKeys = {"known_accounts", "current_account_token",
                                                          "current_account_id"};

// What only the person changes: where the data lives, what is read, who owns it, and how agents
// themselves run. An unattended round may not widen its own reach through them.
bool is_persons_key(std::string_view key) {
  static constexpr std::array<std::string_view, 16> kKeys = {
      "tavrin_path", "notes_path_override", "registry_path_override", "media_path_override", "vault_path",
      "journal_path", "media_folders", "cloud_sources", "device_sources", "breadcrumb_sources", "identities",
      "active_identity_id", "dreamer_permission_mode", "use_local_claude",
      // The old names of two claude_ keys, which the reader takes in their place.
      "ollama_model", "swiftlm_llm_model"};
  if (key.starts_with("claude_") || key.starts_with("agent_harness")) return true;
  return std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end();
}

std::string key_list(const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& key : keys) out += (out.empty() ? "`" : ", `") + key + "`";
  return out;
}

// The refusal of keys a tool may not set, or none.
std::optional<CallToolResult> refused_keys(const nlohmann::json& updates, bool unattended) {
  std::vector<std::string> account;
  std::vector<std::string> persons;
  std::vector<std::string> redacted;
  for (const auto& [key, value] : updates.items()) {
    if (std::find(kAccountKeys.begin(), kAccountKeys.end(), key) != kAccountKeys.end())
      account.push_back(key);
    else if (unattended && is_persons_key(key))
      persons.push_back(key);
    else if (holds_redacted_secret(value, is_secret_config_key(key)))
      redacted.push_back(key);
  }
  if (!account.empty())
    return error_result(
        fmt::format("Refused: the app's sign-in keeps {}, which no tool may set. Nothing was changed.",
                    key_list(account)));
  if (!persons.empty())
    return error_result(
        fmt::format("Refused: this session runs with nobody watching, and only the person may change {}: "
                    "where the data lives, its sources and identities, and how agents run. Nothing was "
                    "changed. Ask them with a question card instead.",
                    key_list(persons)));
  if (!redacted.empty())
    return error_result(
        fmt::format("Refused: the value given for {} holds \"[redacted]\", which get_config shows in place "
                    "of a secret, and "
                    "writing it would replace the secret. Leave that key out, or give the real value. "
                    "Nothing was changed.",
                    key_list(redacted)));
  return std::nullopt;
}

// Identity ids become folder names; so does the active one, which names the questions folder.
std::optional<CallToolResult> refused_identity_ids(const nlohmann::json& updates,
                                                   const models::AppConfig& merged) {
  if (updates.contains("identities"))
    for (const auto& identity : merged.identities)
      if (auto refusal = folder_name_refusal("identity id", identity.id))
        return error_result(std::move(*refusal));
  if (updates.contains("active_identity_id") && merged.active_identity_id)
    if (auto refusal = folder_name_refusal("identity id", *merged.active_identity_id))
      return error_result(std::move(*refusal));
  return std::nullopt;
}

}  // namespace

ToolOutcome get_config_tool(const McpToolServer& server) {
  const fs::path& path = server.config_path;
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return error_result("Config file not found at: " + path.string());

  auto text = read_config_text_for_tool(path);
  if (auto* error = std::get_if<ProtocolError>(&text)) return std::move(*error);
  auto value = codec::parse_json(std::get<std::string>(text));
  if (!value)
    return text_result(
        fmt::format("## App Config (raw)\nPath: {}\n\n{}", path.string(), value.error().to_string()));
  *value = models::sanitize_config_value(*value);
  return text_result(fmt::format("## App Config\nPath: {}\n\n```json\n{}\n```", path.string(),
                                 codec::dump_json(*value, codec::JsonStyle::pretty)));
}

ToolOutcome update_config_tool(const McpToolServer& server, const UpdateConfigParams& params) {
  const bool unattended = services::agent_session_scope().unattended;
  return edit_config_for_tool(server, [&](models::AppConfig& config) -> ConfigEdit {
    nlohmann::json merged;
    try {
      merged = models::app_config_to_json_value(config);
    } catch (const std::exception& e) {
      return ToolOutcome(internal_error(std::string("Failed to serialize config: ") + e.what()));
    }
    if (!merged.is_object() || !params.updates.is_object())
      return ToolOutcome(error_result("updates must be a JSON object"));
    if (auto refusal = refused_keys(params.updates, unattended)) return ToolOutcome(std::move(*refusal));
    // Shallow: a key given replaces its whole value, a sub-record included. A key given by its old
    // name replaces the current one, which would otherwise meet it as a duplicate.
    for (const auto& [key, value] : params.updates.items()) {
      for (const auto& [old_name, name] : kOldKeyNames)
        if (key == old_name && !params.updates.contains(name)) merged.erase(std::string(name));
      merged[key] = value;
    }
    auto read = models::app_config_from_json_value(merged);
    if (!read) return ToolOutcome(internal_error("Invalid config after merge: " + read.error().to_string()));
    if (auto refusal = refused_identity_ids(params.updates, *read)) return ToolOutcome(std::move(*refusal));
    config = std::move(*read);
    return std::string("Config updated successfully. Use get_config to verify.");
  });
}

ToolOutcome set_language_tool(const McpToolServer& server, const SetLanguageParams& params) {
  auto choice = decisions::validate_language_choice(params.language, params.countries);
  if (!choice) return error_result(choice.error().to_string());
  const std::string locale = decisions::format_locale_setting(*choice);
  return edit_config_for_tool(server, [&](models::AppConfig& config) -> ConfigEdit {
    config.locale = locale;
    return fmt::format("Language set to {}. The app picks it up within a few seconds.", locale);
  });
}

}  // namespace tavrin::mcp
