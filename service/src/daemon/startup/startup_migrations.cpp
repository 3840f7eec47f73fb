/*
 * Runs the start-up repairs one after another, turning each error into a log line so that the next
 * step still runs. The two steps defined here share one pattern: load the configuration, return
 * early when the step's id is recorded, otherwise change the copy handed out by
 * `update_app_config` and record the id in that same save. For the vision back end, the decision
 * is made elsewhere; the code here logs the outcome and then applies it.
 */
#include "daemon/startup/startup_migrations.h"

#include <fmt/format.h>

#include "base/log.h"
#include "daemon/startup/vlm_reseed.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/legacy/photo_url_migration.h"
#include "services/local_ai_only.h"
#include "utils/files/file_io.h"

namespace tavrin::daemon {
namespace {

constexpr std::string_view kLog = "tavrin::cli::startup_migrations";

using models::log_name;

// config.json's text, or empty when it cannot be read.
std::string raw_config_text() {
  auto path = services::app_config_file_path();
  if (!path) return {};
  auto text = utils::file_io::read_utf8_text(*path);
  return text ? std::move(*text) : std::string();
}

// The outcome carries the new values, except in the consistent case, where nothing changes and the
// line shows what the configuration already holds.
void log_reseed(const ReseedOutcome& out, std::uint32_t ram_gb, models::ChipArch arch,
                const models::AppConfig& config) {
  switch (out.kind) {
    case ReseedKind::SeedFromDefaults:
      TV_INFO(kLog, "vlm_backend_reseed: seeding from defaults (ram_gb={}, arch={}) — backend={}, model={}",
              ram_gb, models::chip_arch_name(arch), log_name(out.backend), out.model);
      break;
    case ReseedKind::RepairSwiftlmBackend:
      TV_WARN(kLog,
              "vlm_backend_reseed: repairing Swiftlm backend with ollama-shaped model — setting backend={}, "
              "model={}",
              log_name(out.backend), out.model);
      break;
    case ReseedKind::RepairOllamaBackend:
      TV_WARN(
          kLog,
          "vlm_backend_reseed: repairing Ollama backend with HF-shaped model — setting backend={}, model={}",
          log_name(out.backend), out.model);
      break;
    case ReseedKind::FlipToOllama:
      TV_WARN(
          kLog,
          "vlm_backend_reseed: '{}' is ollama-only (SwiftLM would hit a Hugging Face auth wall loading it) — "
          "flipping backend to Ollama, keeping the model",
          out.model);
      break;
    case ReseedKind::Consistent:
      TV_INFO(kLog, "vlm_backend_reseed: config already consistent (backend={}, model={}), nothing to do",
              log_name(config.vlm_backend), config.vlm_model);
      break;
  }
}

// Every outcome ends with the id being recorded, the consistent one included, so the decision is
// taken once and a later choice of back end is not overruled at the next start.
void apply_reseed(const ReseedOutcome& out, models::AppConfig& config) {
  switch (out.kind) {
    case ReseedKind::SeedFromDefaults:
      config.vlm_backend = out.backend;
      config.vlm_model = out.model;
      // Only fills a gap: a chat model that is already set survives the seeding.
      if (config.claude_swiftlm_model.empty()) config.claude_swiftlm_model = out.chat_model;
      break;
    case ReseedKind::RepairSwiftlmBackend:
    case ReseedKind::RepairOllamaBackend:
      config.vlm_backend = out.backend;
      config.vlm_model = out.model;
      break;
    case ReseedKind::FlipToOllama:
      // The model stays as it is; `out.model` serves only the log line in this case.
      config.vlm_backend = models::VlmBackend::ollama;
      break;
    case ReseedKind::Consistent:
      break;
  }
  models::app_config_mark_migration_done(config, kVlmReseedMigration);
}

Result<models::AppConfig> load(std::string_view context) {
  // The context goes in front of the error, so a report reads "vlm_backend_reseed: load config: "
  // followed by the cause.
  return with_context(services::load_app_config(), std::string(context));
}

}  // namespace

// The writer lock's copy is the one changed, so a save made since the first load is kept.
Result<> reseed_vlm_backend(std::uint32_t ram_gb, models::ChipArch arch) {
  auto config = load("vlm_backend_reseed: load config");
  if (!config) return fail(std::move(config.error()));
  // Returning here avoids `update_app_config` altogether, so a start with nothing to do does not
  // rewrite the file.
  if (models::app_config_has_migration(*config, kVlmReseedMigration)) return {};
  // The parsed configuration has a back-end value whether or not the file names one; only the text
  // can show that the key was never written.
  const std::string raw = raw_config_text();
  auto saved = services::update_app_config([&](models::AppConfig& c) {
    // Asked again on the copy being changed, because another save may have recorded the id since
    // the load above.
    if (models::app_config_has_migration(c, kVlmReseedMigration)) return;
    const ReseedOutcome out = decide_vlm_backend_reseed(raw, c, ram_gb, arch);
    log_reseed(out, ram_gb, arch, c);
    apply_reseed(out, c);
  });
  if (!saved) return fail(std::move(saved.error()).context("vlm_backend_reseed: save config"));
  return {};
}

Result<> migrate_gpu_transcription() {
  auto config = load("windows_gpu_transcription: load config");
  if (!config) return fail(std::move(config.error()));
  if (models::app_config_has_migration(*config, kGpuTranscriptionMigration)) return {};
  auto saved = services::update_app_config([](models::AppConfig& c) {
    if (models::app_config_has_migration(c, kGpuTranscriptionMigration)) return;
    if (c.cpu_only_transcription) {
      TV_INFO(
          kLog,
          "windows_gpu_transcription: clearing the stored cpu_only_transcription (the old x86_64 default); "
          "transcription will try the GPU (Vulkan) first");
      c.cpu_only_transcription = false;
    }
    // Recorded even when the flag was already off. Someone who turns on CPU-only transcription
    // later therefore keeps it, as the next start finds the id and returns early.
    models::app_config_mark_migration_done(c, kGpuTranscriptionMigration);
  });
  if (!saved) return fail(std::move(saved.error()).context("windows_gpu_transcription: save config"));
  return {};
}

void run_startup_migrations(const std::filesystem::path& registry_dir, std::uint16_t port,
                            std::uint32_t ram_gb, const utils::ConsoleWrite& console) {
  if (auto r = services::migrate_photo_url_v1(registry_dir, "photo_url_v1", port, console); !r) {
    TV_WARN(kLog, "Registry photo-URL migration failed: {}", r.error().to_string());
    console(fmt::format("warning: registry photo-URL migration failed ({})\n", r.error().to_string()));
  }
  // The same function as above under a second id. Each id is recorded separately, so a vault that
  // has finished the first pass still gets this one.
  if (auto r = services::migrate_photo_url_v1(registry_dir, "photo_url_v2", port, console); !r) {
    TV_WARN(kLog, "Registry photo-URL v2 migration failed: {}", r.error().to_string());
    console(fmt::format("warning: registry photo-URL v2 migration failed ({})\n", r.error().to_string()));
  }
  if (auto r = reseed_vlm_backend(ram_gb, kBuildArch); !r) {
    TV_WARN(kLog, "v0.11_vlm_backend_reseed migration failed: {}", r.error().to_string());
    console(fmt::format("warning: vlm_backend_reseed migration failed ({})\n", r.error().to_string()));
  }
  // Unlike the three steps above, this one and the next report a failure to the log only, not to
  // the console.
  if (auto r = migrate_gpu_transcription(); !r)
    TV_WARN(kLog, "windows_gpu_transcription migration failed: {}", r.error().to_string());
  // Leaves no id in `completed_migrations`, so it is called again on every start.
  if (auto r = services::correct_local_ai_only(); !r)
    TV_WARN(kLog, "local_ai_only_in_tv correction failed: {}", r.error().to_string());
}

}  // namespace tavrin::daemon
