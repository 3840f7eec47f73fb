#include "daemon/startup/migration_gate.h"

#include <fmt/format.h>

#include "base/log.h"
#include "daemon/events/event_emitter.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/legacy/v4_migration_run.h"

namespace tavrin::daemon {
namespace {

constexpr std::string_view kLog = "tavrin::cli::migration_gate";
constexpr std::string_view kRule = "==============================================================\n";

models::AppConfig load_or_default() {
  auto config = services::load_app_config();
  return config ? std::move(*config) : models::app_config_default();
}

struct ForcedNames {
  std::string primary_folder;
  std::string identity_id;
  std::string display_name;
};

ForcedNames forced_names(const services::V4MigrationPreview& p) {
  ForcedNames n;
  n.identity_id = p.identity_id.empty() ? "personal" : p.identity_id;
  n.display_name = p.identity_display_name.empty() ? "Personal" : p.identity_display_name;
  n.primary_folder = p.recommended_primary_idx < p.old_folders.size()
                         ? p.old_folders[p.recommended_primary_idx].name
                         : p.identity_id;
  return n;
}

Result<> force_v4(const services::V4MigrationPreview& preview, const utils::ConsoleWrite& console,
                  const V4MigrationRun& run_v4) {
  const ForcedNames names = forced_names(preview);
  console(fmt::format("  v4: mapping primary folder '{}' to identity '{}'\n", names.primary_folder,
                      names.identity_id));
  Result<std::string> summary = fail(std::string(kV4Unavailable));
  if (run_v4) summary = run_v4(names.identity_id, names.display_name, names.primary_folder);
  if (!summary) {
    console(fmt::format("  v4: FAILED — {}\n", summary.error().to_string()));
    return fail(std::move(summary.error()));
  }
  console(fmt::format("  v4: {}\n", *summary));
  return {};
}

}  // namespace

V4MigrationRun built_in_v4_migration() {
  return
      [](const std::string& identity_id, const std::string& display_name, const std::string& primary_folder) {
        return services::migrate_vault_to_v4(
            identity_id, display_name, primary_folder,
            [](std::string_view name, const nlohmann::json& payload) { emit_global_event(name, payload); });
      };
}

std::string pending_migrations_banner(bool v3_needed, const services::V4MigrationPreview& p) {
  std::string out = "\n";
  out += kRule;
  out += "  Migrations pending — workers held until user acknowledges.\n";
  out += fmt::format("  v3 needed: {}\n", v3_needed);
  out += fmt::format("  v4 needs migration: {}\n", p.needs_migration);
  if (p.needs_migration) {
    out += fmt::format("    old folders: {}\n", p.old_folders.size());
    out += fmt::format("    legacy dirs: {}\n", p.legacy_dirs.size());
    const std::string recommended =
        p.recommended_primary_idx < p.old_folders.size()
            ? fmt::format("Some(\"{}\")", p.old_folders[p.recommended_primary_idx].name)
            : "None";
    out += fmt::format("    recommended primary: {}\n", recommended);
  }
  out += "  Launch the app to run the wizard, or re-invoke with --force-migrate.\n";
  out += kRule;
  out += "\n";
  return out;
}

Result<GateDecision> pass_migration_gate(bool force_migrate, bool pre_onboarding,
                                         const utils::ConsoleWrite& console, const V4MigrationRun& run_v4) {
  const models::AppConfig first = load_or_default();
  services::remove_recorded_v4_note(first);
  const bool v3_needed = models::config_lacks_v3_folder_marker(first);
  services::V4MigrationPreview preview = services::empty_v4_preview(first);
  if (auto detected = services::detect_pending_migrations())
    preview = std::move(*detected);
  else
    TV_WARN(kLog, "v4 preview failed: {}", detected.error().to_string());

  if (v3_needed || preview.needs_migration) {
    if (force_migrate) {
      console("--force-migrate: running pending migrations with defaults\n");
      if (preview.needs_migration)
        if (auto r = force_v4(preview, console, run_v4); !r) return fail(std::move(r.error()));
    } else {
      console(pending_migrations_banner(v3_needed, preview));
    }
  }

  const models::AppConfig second = load_or_default();
  auto again = services::detect_pending_migrations();
  const bool hold =
      models::config_lacks_v3_folder_marker(second) || (again && again->needs_migration) || pre_onboarding;
  return hold ? GateDecision::hold : GateDecision::go_on;
}

}  // namespace tavrin::daemon
