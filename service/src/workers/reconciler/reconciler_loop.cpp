/*
 * Runs the reconciler as an endless periodic task. Each sweep walks the voice folders, then the
 * photo folders if access is authorized, then the rollup folders for stale locks, and adds
 * everything to one set of counters. The sweep blocks, so the coroutine hands it to a blocking
 * thread and waits for it before the next tick; sweeps of one worker therefore do not overlap. The
 * note check keeps its memory of modification times for the life of the worker.
 */
#include "workers/reconciler/reconciler_loop.h"

#include <array>
#include <cstdlib>

#include "base/log.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "time/civil.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/paths.h"
#include "workers/periodic_interval.h"
#include "workers/reconciler/asset_note_check.h"
#include "workers/reconciler/asset_walk.h"
#include "workers/reconciler/rollup_locks.h"

namespace tavrin::workers::reconciler {
namespace {

using integrations::photos::PhotoLibraryAccess;

constexpr std::string_view kLog = "tavrin::workers::reconciler";
constexpr std::array<std::string_view, 4> kRollupFolders{"life/days", "life/weeks", "life/months",
                                                         "life/years"};

// An empty result turns off only the recording check for this sweep; the notes are still walked
// and their locks checked. The config is loaded here just to see that it can be, as the path comes
// from the home folder.
std::optional<std::filesystem::path> recordings_dir(const SweepInputs& in) {
  if (!in.load_config) return std::nullopt;
  if (auto config = in.load_config(); !config) {
    TV_WARN(kLog, "Failed to load config for source hash checking: {}", config.error().to_string());
    return std::nullopt;
  }
  auto home = utils::daemon_home_dir();
  if (!home) return std::nullopt;
  return *home / utils::kVoiceMemosRecordingsDir;
}

Result<> walk_kind_folders(const std::vector<std::filesystem::path>& folders, SweepContext& context,
                           const AssetNoteCheck& check) {
  for (const auto& folder : folders)
    if (auto ok = reconcile_asset_folder(folder, context, check); !ok) return ok;
  return {};
}

}  // namespace

// An error from any walk ends the sweep, and the counts gathered so far are not returned. The time
// passed in is used only for the rollup locks.
Result<SweepCounters> reconcile_sweep(const SweepInputs& in, bool full_sweep, std::int64_t now_unix) {
  SweepCounters counters;
  SweepContext context{counters, in.emit, full_sweep, recordings_dir(in), std::nullopt};
  if (!in.asset_check) TV_DEBUG(kLog, "asset note reconciliation is not available in this build yet");
  if (auto ok = walk_kind_folders(services::find_voice_dirs(in.registry_dir), context, in.asset_check); !ok)
    return fail(std::move(ok.error()));

  const PhotoLibraryAccess access = in.photo_access ? in.photo_access() : PhotoLibraryAccess{};
  if (access.kind == PhotoLibraryAccess::Kind::authorized) {
    // Photo notes are checked without the recordings folder.
    SweepContext photos{counters, in.emit, full_sweep, std::nullopt, access};
    if (auto ok = walk_kind_folders(services::find_photos_dirs(in.registry_dir), photos, in.asset_check); !ok)
      return fail(std::move(ok.error()));
  } else {
    TV_DEBUG(kLog, "Skipping photo reconciliation: Photos permission not granted");
  }

  std::filesystem::path notes_dir = in.notes_dir;
  // Loaded anew in each sweep, so a changed notes folder takes effect without a restart and
  // overrides the one given at start.
  if (in.load_config) {
    auto config = in.load_config();
    // Ends the sweep as a success with the asset counts; the rollup locks wait for a later one.
    if (!config) return counters;
    notes_dir = models::app_config_notes_dir(*config);
  }
  for (auto folder : kRollupFolders)
    if (auto ok = reconcile_rollup_locks(notes_dir / folder, counters, in.emit, now_unix); !ok)
      return fail(std::move(ok.error()));
  return counters;
}

std::chrono::seconds reconciler_interval(const char* setting) {
  return shortened_interval(setting, std::chrono::seconds(300));
}

// The inputs are taken by value so that they live in the coroutine's frame, across every
// suspension.
boost::asio::awaitable<void> run_reconciler(SweepInputs inputs, std::chrono::seconds every) {
  TV_INFO(kLog, "Starting reconciler...");
  PeriodicInterval interval(every);
  for (std::uint64_t n = 0;; ++n) {
    co_await interval.tick();
    // Sweeps 0, 12, 24 and so on are full; at 300 seconds each that is one an hour. They are
    // needed because a replaced recording or an edited photo leaves the note's own modification
    // time alone. Failed sweeps count as well.
    const bool full_sweep = n % 12 == 0;
    TV_DEBUG(kLog, "Reconciler: Starting reconciliation sweep (full_sweep={})...", full_sweep);
    // Capturing the inputs by reference works because the coroutine stays suspended, with its
    // frame alive, until the job is done.
    auto job = [&inputs, full_sweep] { return reconcile_sweep(inputs, full_sweep, timefmt::now().seconds); };
    auto counters = co_await utils::spawn_blocking_and_wait(std::move(job));
    if (!counters) {
      TV_ERROR(kLog, "Reconciliation failed: {}", counters.error().to_string());
      continue;
    }
    const auto& s = *counters;
    if (s.checked == 0 && s.source_changed == 0 && s.photo_hash_changed == 0) continue;
    // The number read is worked out: 10 checked with 7 skipped gives 3, and the comparison keeps
    // it from going below zero.
    TV_INFO(
        kLog,
        "Reconciliation complete: checked={} ({} skipped unchanged, {} read), full_sweep={}, stale_found={}, "
        "reset={}, source_changed={}, photo_hash_changed={}",
        s.checked, s.skipped_unchanged, s.checked > s.skipped_unchanged ? s.checked - s.skipped_unchanged : 0,
        full_sweep, s.stale_found, s.reset, s.source_changed, s.photo_hash_changed);
  }
}

WorkerHandle start_reconciler(boost::asio::io_context& io, const WorkerContext& c) {
  SweepInputs inputs;
  inputs.registry_dir = c.registry_dir;
  inputs.notes_dir = c.notes_dir;
  inputs.emit = c.emit;
  // Created once per start, so the first sweep has no remembered times and reads every note it
  // finds.
  inputs.asset_check = asset_note_check(std::make_shared<NoteTimes>());
  // Passed as functions rather than values, so each sweep asks for the current config and photo
  // access.
  inputs.load_config = [] { return services::load_app_config(); };
  inputs.photo_access = [] { return integrations::photos::photos_access_cached(); };
  return spawn_worker_task(
      io, run_reconciler(std::move(inputs),
                         reconciler_interval(std::getenv("QUOBEL_RECONCILER_INTERVAL_SECONDS"))));
}

}  // namespace tavrin::workers::reconciler
