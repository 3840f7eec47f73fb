// The migration gate: before entity generation and the workers, the start checks whether the
// vault still needs the v3 data-folder migration or the V4 identity-and-source migration. While
// one is pending the service holds (the HTTP server stays up for the app's migration wizard and
// the deferred start-up finishes the start once the gate clears). `--force-migrate` runs a
// pending V4 migration at once with default answers.
//
// When the start-up sequence calls it: after the start-up migrations, the caption re-queue task
// and the reload of the configuration; on `hold` it prints the two hold lines and starts
// post_gate_startup. Blocking.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "models/app_config.h"
#include "services/legacy/v4_migration_preview.h"
#include "utils/console.h"

namespace tavrin::daemon {

enum class GateDecision { go_on, hold };

// Runs the whole V4 migration (its own preparation of the configuration included); returns its
// summary text. Reports progress itself.
using V4MigrationRun = std::function<Result<std::string>(
    const std::string& identity_id, const std::string& display_name, const std::string& primary_folder)>;

// The V4 migration of this build, reporting on the service's event bus. An empty run makes a
// forced run fail with kV4Unavailable and change nothing.
V4MigrationRun built_in_v4_migration();
inline constexpr std::string_view kV4Unavailable =
    "the V4 identity-and-source migration is not available in this version; this vault cannot be migrated "
    "yet";

// The "Migrations pending" banner, from its empty first line to its empty last line.
std::string pending_migrations_banner(bool v3_needed, const services::V4MigrationPreview& preview);

// Errors: only a failed forced V4 run (after its "  v4: FAILED — " line).
Result<GateDecision> pass_migration_gate(bool force_migrate, bool pre_onboarding,
                                         const utils::ConsoleWrite& console,
                                         const V4MigrationRun& run_v4 = built_in_v4_migration());

}  // namespace tavrin::daemon
