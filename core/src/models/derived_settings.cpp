/*
 * Derives feature switches, folders, a byte size and migration checks from a configuration passed
 * in by the caller. Features are settled in two stages: a base set comes from the stored features
 * or from the edition, then one edition has switches masked off. Notes and registry lookups try a
 * non-empty override first, then choose a layout by which root path is filled in. Marking a
 * migration changes later answers for the same object.
 */
#include "models/derived_settings.h"

#include <algorithm>

namespace tavrin::models {
namespace {

bool holds(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// A set tavrin_path wins: with both paths filled this is false, as it is with neither.
bool vault_mode(const AppConfig& c) {
  return !c.vault_path.empty() && c.tavrin_path.empty();
}

}  // namespace

AppFeatures app_features_for_edition(const AppConfig& c, std::string_view edition) {
  AppFeatures f;
  // Stored features replace the edition's set whole, so selected_assets and time_rollups_enabled
  // then have no effect.
  if (c.features) {
    f = *c.features;
  } else if (edition == "kovrix") {
    f.capture_photos = f.transcribe_audio = f.claude_code = true;
  } else if (edition == "quobel" || edition == "pellix" || edition == "brimlo" || edition == "nestora") {
    f.transcribe_audio = f.claude_code = true;
  } else {
    bool voice = holds(c.selected_assets, "voicememos");
    bool photos = holds(c.selected_assets, "photos");
    f.capture_voice_memos = f.transcribe_audio = voice;
    f.capture_photos = f.capture_videos = f.caption_photos = photos;
    f.capture_time_logs = holds(c.selected_assets, "timetracking");
    f.capture_breadcrumbs = holds(c.selected_assets, "breadcrumbs");
    f.generate_rollups = edition != "sorvel";
    f.time_reporting = c.time_rollups_enabled;
    f.claude_code = true;
  }
  // Runs after every branch, so stored features cannot switch these back on for this edition.
  if (edition == "sorvel") {
    f.capture_photos = f.capture_videos = f.capture_time_logs = false;
    f.caption_photos = f.generate_rollups = f.time_reporting = false;
  }
  return f;
}

AppFeatures effective_app_features(const AppConfig& config) {
  return app_features_for_edition(config, "quobel");
}

std::filesystem::path app_config_vault_dir(const AppConfig& c) {
  return !c.tavrin_path.empty() ? std::filesystem::path(c.tavrin_path) : std::filesystem::path(c.vault_path);
}

std::filesystem::path app_config_notes_dir(const AppConfig& c) {
  if (c.notes_path_override && !c.notes_path_override->empty()) return *c.notes_path_override;
  if (vault_mode(c)) return c.vault_path;
  // With both paths empty this yields the relative path "Notes", not an empty one.
  return std::filesystem::path(c.tavrin_path) / "Notes";
}

std::filesystem::path app_config_registry_dir(const AppConfig& c) {
  if (c.registry_path_override && !c.registry_path_override->empty()) return *c.registry_path_override;
  if (vault_mode(c)) return std::filesystem::path(c.vault_path) / "life-assets";
  return std::filesystem::path(c.tavrin_path) / "Registry";
}

std::uint64_t round_layer_bytes(const AppConfig& c) {
  const std::uint32_t mb = c.round_layer_mb == 0 ? kDefaultRoundLayerMb : c.round_layer_mb;
  // Widening before the shift matters: 4096 MiB is 2^32 bytes, which 32 bits would wrap to 0.
  return static_cast<std::uint64_t>(mb) << 20;
}

bool app_config_has_migration(const AppConfig& c, std::string_view name) {
  return holds(c.completed_migrations, name);
}

void app_config_mark_migration_done(AppConfig& c, std::string_view name) {
  if (!app_config_has_migration(c, name)) c.completed_migrations.emplace_back(name);
}

bool config_lacks_v3_folder_marker(const AppConfig& c) {
  return vault_mode(c) && !app_config_has_migration(c, "v3_tavrin_folder");
}

bool needs_v4_identity_migration(const AppConfig& c) {
  return !c.known_accounts.empty() && c.identities.empty() &&
         !app_config_has_migration(c, "v4_identity_source_model");
}

}  // namespace tavrin::models
