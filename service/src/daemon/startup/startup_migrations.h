// The start-up configuration migrations: five small steps that bring older configurations and
// vault notes up to date before the workers read them. None can stop the start: each failure is
// reported and the next step runs. The one-time steps record their id in completed_migrations.
//
// When the start-up sequence calls it: in continuous mode, after the HTTP server is up and the
// registry index is open (or skipped before onboarding), before the caption re-queue repairs and
// the migration gate. Blocking: run it through run_blocking from the start-up task.
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/error.h"
#include "models/chip_arch.h"
#include "utils/console.h"

namespace tavrin::daemon {

inline constexpr std::string_view kVlmReseedMigration = "v0.11_vlm_backend_reseed";
inline constexpr std::string_view kGpuTranscriptionMigration = "v0.2.0_windows_gpu_transcription";

// This build's processor family, as the reseed sees it.
inline constexpr models::ChipArch kBuildArch = models::ChipArch::Intel;

// All five in order: photo links (two passes), vision back-end reseed, GPU transcription,
// local-AI correction. `ram_gb` is the machine's memory in whole GiB.
void run_startup_migrations(const std::filesystem::path& registry_dir, std::uint16_t port,
                            std::uint32_t ram_gb, const utils::ConsoleWrite& console);

// The steps on their own; each returns its error for the caller to report.
Result<> reseed_vlm_backend(std::uint32_t ram_gb, models::ChipArch arch);
Result<> migrate_gpu_transcription();

}  // namespace tavrin::daemon
