// Settings worked out from an AppConfig rather than stored: the features in force, the vault,
// notes and registry folders, and the marks of one-time data migrations. None reads or writes
// config.json; the two that change a configuration change only the caller's copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "models/app_config.h"

namespace tavrin::models {

// The switches in force for this build ("quobel").
AppFeatures effective_app_features(const AppConfig& config);
// The switches in force for an edition id ("tavrin", "sorvel", "kovrix", ...).
AppFeatures app_features_for_edition(const AppConfig& config, std::string_view edition);

// The folder the service works on (the git work tree, the folder agent sessions are tagged
// with): tavrin_path, else vault_path; empty when neither is set.
std::filesystem::path app_config_vault_dir(const AppConfig& config);
// notes_path_override; else vault_path in vault mode; else tavrin_path/Notes.
std::filesystem::path app_config_notes_dir(const AppConfig& config);
// registry_path_override; else vault_path/life-assets in vault mode; else tavrin_path/Registry.
std::filesystem::path app_config_registry_dir(const AppConfig& config);

// The size of an unattended round's own space in bytes: round_layer_mb MiB, the default for 0.
std::uint64_t round_layer_bytes(const AppConfig& config);

bool app_config_has_migration(const AppConfig& config, std::string_view name);
// Appends the name to completed_migrations unless it is there already. Saves nothing.
void app_config_mark_migration_done(AppConfig& config, std::string_view name);

// Vault mode without the "v3_tavrin_folder" mark.
bool config_lacks_v3_folder_marker(const AppConfig& config);
// Known accounts but no identities, and no "v4_identity_source_model" mark.
bool needs_v4_identity_migration(const AppConfig& config);

}  // namespace tavrin::models
