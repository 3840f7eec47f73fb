// AppConfig: the configuration record of the whole system, kept as config.json. 59 keys in a
// fixed order (the written order and the order of the positional array form); five of them
// are required, every other one has a default that is used only when its key is absent.
// `ollama_model` and `swiftlm_llm_model` are read as alternative names and never written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "codec/describe.h"
#include "codec/json_sink.h"
#include "models/app_features.h"
#include "models/breadcrumb_source.h"
#include "models/identity.h"
#include "models/life_domain.h"
#include "models/sources.h"

namespace tavrin::models {

// Defaults of single keys; each call returns a new string.
std::string default_active_tab();
std::string default_whisper_model();
std::string default_whisper_language();
std::string default_vlm_model();
std::string default_time_log_editor();
std::string default_triage_model();
std::string default_claude_ollama_model();
// "<nanoseconds since 1970 in hex>-<64 random bits in hex>", lower case, no leading zeros.
std::string default_install_id();

// A round's own space when the configuration names none: room for a large import and its notes.
inline constexpr std::uint32_t kDefaultRoundLayerMb = 1024;

struct AppConfig {
  bool onboarding_complete = false;
  std::int32_t onboarding_step = 0;
  std::string tavrin_path;
  std::optional<std::string> notes_path_override;
  std::optional<std::string> registry_path_override;
  std::optional<std::string> media_path_override;
  std::string vault_path;
  std::vector<std::string> selected_assets;
  bool photos_permission_granted = false;
  bool full_disk_access_granted = false;
  std::string active_tab = default_active_tab();
  std::string journal_path;
  std::string whisper_model = default_whisper_model();
  std::string whisper_language = default_whisper_language();
  bool whisper_translate = false;
  std::string whisper_initial_prompt;
  // At most this many threads for speech (the default takes half the CPUs, at most 8). Not one
  // of the 59 keys: read by its name only (a value that is not a 32-bit integer counts as
  // unset), written after `whisper_initial_prompt` only when set, and no place of the
  // positional form.
  std::optional<std::int32_t> whisper_threads;
  std::string vlm_model = default_vlm_model();
  bool vlm_model_pull_consent = false;
  std::optional<std::vector<std::string>> media_folders;
  std::uint32_t claude_schedule_hour = 23;
  std::optional<std::string> last_claude_run_date;
  std::string audio_input_device;
  std::vector<Identity> identities;
  std::optional<std::string> active_identity_id;
  std::vector<CloudSource> cloud_sources;
  std::vector<DeviceSource> device_sources;
  std::vector<AccountInfo> known_accounts;
  std::optional<std::string> current_account_token;
  std::optional<std::string> current_account_id;
  bool life_assets_migrated = false;
  std::vector<std::string> completed_migrations;
  bool show_hidden_photos = false;
  std::vector<LifeDomain> life_domains = default_life_domains();
  bool time_rollups_enabled = false;
  std::string time_log_editor = default_time_log_editor();
  bool auto_delete_recording_after_transcription = false;
  bool vault_sync_commit = true;
  bool vault_sync_push = false;
  bool gpu_only_transcription = false;
  bool cpu_only_transcription = false;
  bool use_apple_speech_beta = false;
  std::vector<BreadcrumbSource> breadcrumb_sources;
  std::optional<AppFeatures> features;  // none: the edition's default switches
  bool triage_enabled = false;
  std::string triage_model = default_triage_model();
  bool triage_auto_reminders = false;
  std::uint32_t gpu_budget_gb = 0;
  std::string install_id;  // app_config_default() and reading fill it
  ClaudeBackend claude_backend = ClaudeBackend::anthropic;
  AgentHarnessKind agent_harness = AgentHarnessKind::claude;
  bool agent_harness_chosen = false;
  std::string claude_ollama_model = default_claude_ollama_model();
  bool use_local_claude = false;  // legacy; written only when true
  VlmBackend vlm_backend = VlmBackend::ollama;
  std::string claude_swiftlm_model;
  ProcessingPolicy processing_policy;
  std::optional<std::string> dreamer_permission_mode;
  KovrixAsks kovrix_asks;
  std::optional<std::string> locale;  // "sv|FI": language, bar, country; written only when set
  // The size of each unattended round's own space (its layer of the vault, its /tmp), in MiB;
  // written only when it is not the default.
  std::uint32_t round_layer_mb = kDefaultRoundLayerMb;
  friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

template <class V>
void describe(V& v, AppConfig& r) {
  using codec::field;
  v.record("AppConfig");
  v(field("onboarding_complete", r.onboarding_complete));
  v(field("onboarding_step", r.onboarding_step));
  v(field("tavrin_path", r.tavrin_path).or_default());
  v(field("notes_path_override", r.notes_path_override).or_default());
  v(field("registry_path_override", r.registry_path_override).or_default());
  v(field("media_path_override", r.media_path_override).or_default());
  v(field("vault_path", r.vault_path).or_default());
  v(field("selected_assets", r.selected_assets));
  v(field("photos_permission_granted", r.photos_permission_granted));
  v(field("full_disk_access_granted", r.full_disk_access_granted));
  v(field("active_tab", r.active_tab).or_default(default_active_tab));
  v(field("journal_path", r.journal_path).or_default());
  v(field("whisper_model", r.whisper_model).or_default(default_whisper_model));
  v(field("whisper_language", r.whisper_language).or_default(default_whisper_language));
  v(field("whisper_translate", r.whisper_translate).or_default());
  v(field("whisper_initial_prompt", r.whisper_initial_prompt).or_default());
  v(field("vlm_model", r.vlm_model).or_default(default_vlm_model));
  v(field("vlm_model_pull_consent", r.vlm_model_pull_consent).or_default());
  v(field("media_folders", r.media_folders).or_default());
  v(field("claude_schedule_hour", r.claude_schedule_hour).or_default([] { return std::uint32_t{23}; }));
  v(field("last_claude_run_date", r.last_claude_run_date).or_default());
  v(field("audio_input_device", r.audio_input_device).or_default());
  v(field("identities", r.identities).or_default());
  v(field("active_identity_id", r.active_identity_id).or_default());
  v(field("cloud_sources", r.cloud_sources).or_default());
  v(field("device_sources", r.device_sources).or_default());
  v(field("known_accounts", r.known_accounts).or_default());
  v(field("current_account_token", r.current_account_token).or_default());
  v(field("current_account_id", r.current_account_id).or_default());
  v(field("life_assets_migrated", r.life_assets_migrated).or_default());
  v(field("completed_migrations", r.completed_migrations).or_default());
  v(field("show_hidden_photos", r.show_hidden_photos).or_default());
  v(field("life_domains", r.life_domains).or_default(default_life_domains));
  v(field("time_rollups_enabled", r.time_rollups_enabled).or_default());
  v(field("time_log_editor", r.time_log_editor).or_default(default_time_log_editor));
  v(field("auto_delete_recording_after_transcription", r.auto_delete_recording_after_transcription)
        .or_default());
  v(field("vault_sync_commit", r.vault_sync_commit).or_default([] { return true; }));
  v(field("vault_sync_push", r.vault_sync_push).or_default());
  v(field("gpu_only_transcription", r.gpu_only_transcription).or_default());
  v(field("cpu_only_transcription", r.cpu_only_transcription).or_default());
  v(field("use_apple_speech_beta", r.use_apple_speech_beta).or_default());
  v(field("breadcrumb_sources", r.breadcrumb_sources).or_default());
  v(field("features", r.features).or_default());
  v(field("triage_enabled", r.triage_enabled).or_default());
  v(field("triage_model", r.triage_model).or_default(default_triage_model));
  v(field("triage_auto_reminders", r.triage_auto_reminders).or_default());
  v(field("gpu_budget_gb", r.gpu_budget_gb).or_default());
  v(field("install_id", r.install_id).or_default(default_install_id));
  v(field("claude_backend", r.claude_backend).or_default());
  v(field("agent_harness", r.agent_harness).or_default());
  v(field("agent_harness_chosen", r.agent_harness_chosen).or_default());
  v(field("claude_ollama_model", r.claude_ollama_model)
        .alias("ollama_model")
        .or_default(default_claude_ollama_model));
  v(field("use_local_claude", r.use_local_claude).or_default().skip_if([](bool on) { return !on; }));
  v(field("vlm_backend", r.vlm_backend).or_default());
  v(field("claude_swiftlm_model", r.claude_swiftlm_model).alias("swiftlm_llm_model").or_default());
  v(field("processing_policy", r.processing_policy).or_default());
  v(field("dreamer_permission_mode", r.dreamer_permission_mode).or_default());
  v(field("kovrix_asks", r.kovrix_asks).or_default());
  v(field("locale", r.locale).or_default().skip_if_none());
  v(field("round_layer_mb", r.round_layer_mb)
        .or_default([] { return kDefaultRoundLayerMb; })
        .skip_if([](std::uint32_t mb) { return mb == kDefaultRoundLayerMb; }));
}

// The default record: every key at its default, the required ones false, 0 or empty, and a
// fresh install_id on each call.
AppConfig app_config_default();

// Reads a whole config.json document (object or positional array; blanks may surround it).
// Errors name the problem and end with " at line L column C".
Result<AppConfig> app_config_from_json_text(std::string_view text);
// Reads the record from a parsed value under the same rules; errors carry no position.
Result<AppConfig> app_config_from_json_value(const nlohmann::json& value);

// Writes the record as one object, keys in declared order (use_local_claude only when true,
// locale only when set, alternative names never).
void app_config_write_json(const AppConfig& config, codec::JsonSink& out);
// Whether `key` is one of the record's keys or their alternative names.
bool app_config_knows_key(std::string_view key);
// The text of config.json: pretty with a two-space indent, no final line break.
std::string app_config_to_json_text(const AppConfig& config);
// The value form: same keys, ordered by key bytes.
nlohmann::json app_config_to_json_value(const AppConfig& config);

}  // namespace tavrin::models
