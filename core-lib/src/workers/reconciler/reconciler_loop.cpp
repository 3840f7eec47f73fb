/*
 * Runs the sweeps on a fixed rhythm and logs what they did. The coroutine waits for a tick, hands
 * one sweep to a blocking thread and waits for its counts, so two sweeps of the same worker never
 * overlap. A sweep goes through the voice notes, the photo notes and then the rollup folders,
 * adding to one set of counts.
 */
#include "workers/reconciler/reconciler_loop.h"

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "time/civil.h"
#include "utils/async/blocking_bridge.h"
#include "utils/utf8.h"
#include "workers/periodic_interval.h"

namespace tavrin::workers::reconciler {
namespace {

constexpr std::string_view kLog = "tavrin::workers::reconciler";
constexpr std::array<std::string_view, 4> kRollupFolders{"life/days", "life/weeks", "life/months", "life/years"};

Result<> check_assets(const SweepInputs& in, const std::filesystem::path& folder, ReconcileStats& stats, bool full) {
  if (!in.asset_check) {
    TV_DEBUG(kLog, "asset note reconciliation is not available in this build yet");
    return {};
  }
  std::error_code ec;
  // A folder that is missing or cannot be examined counts as having no notes, not as an error that
  // would end the sweep.
  if (!std::filesystem::exists(folder, ec) || ec) return {};
  auto notes = services::list_markdown_files(folder);
  if (!notes) return fail(std::move(notes.error()));
  for (const auto& note : *notes)
    if (auto ok = in.asset_check(note, stats, full); !ok) return ok;
  return {};
}

}  // namespace

// Steps run in order and stop at the first error: a failure among the voice notes leaves photos
// and rollups for a later sweep, and the counts gathered so far are not returned.
Result<ReconcileStats> reconcile_sweep(const SweepInputs& in, bool full_sweep, std::int64_t now_unix) {
  ReconcileStats stats;
  if (auto ok = check_assets(in, in.registry_dir / "voice", stats, full_sweep); !ok) return fail(std::move(ok.error()));
  if (auto ok = check_assets(in, in.registry_dir / "photos", stats, full_sweep); !ok)
    return fail(std::move(ok.error()));
  for (auto folder : kRollupFolders)
    if (auto ok = reconcile_rollup_folder(in.notes_dir / folder, stats, in.rollup_updated, now_unix); !ok)
      return fail(std::move(ok.error()));
  return stats;
}

boost::asio::awaitable<void> run_reconciler(SweepInputs inputs) {
  TV_INFO(kLog, "Starting reconciler...");
  // The first tick returns at once, so a sweep runs right at the start.
  PeriodicInterval interval(std::chrono::seconds(300));
  for (std::uint64_t n = 0;; ++n) {
    co_await interval.tick();
    // Full at n = 0, 12, 24 and so on: the first sweep, then about once an hour (12 times 300
    // seconds). Failed sweeps are counted too.
    const bool full_sweep = n % 12 == 0;
    TV_DEBUG(kLog, "Reconciler: Starting reconciliation sweep (full_sweep={})...", full_sweep);
    // Borrows the inputs from this coroutine's frame, which has to stay until the job is done. The
    // clock is read when the job runs, not when it is queued.
    auto job = [&inputs, full_sweep] { return reconcile_sweep(inputs, full_sweep, timefmt::now().seconds); };
    auto stats = co_await utils::spawn_blocking_and_wait(std::move(job));
    if (!stats) {
      TV_ERROR(kLog, "Reconciliation failed: {}", stats.error().to_string());
      continue;
    }
    const auto& s = *stats;
    // Keeps the log quiet when a sweep found nothing to look at.
    if (s.checked == 0 && s.source_changed == 0 && s.photo_hash_changed == 0) continue;
    TV_INFO(kLog,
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
  // Copies the emit function rather than keeping the context, which is only a reference here. A
  // path may hold bytes that are not UTF-8, on which the JSON library throws when writing text, so
  // it is cleaned first.
  inputs.rollup_updated = [emit = c.emit](const std::string& path) {
    if (emit) emit("rollup-updated", nlohmann::json(utils::utf8_lossy(path)));
  };
  return spawn_worker_task(io, run_reconciler(std::move(inputs)));
}

}  // namespace tavrin::workers::reconciler
