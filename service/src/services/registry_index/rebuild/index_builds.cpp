/*
 * Starts the full build and the incremental catch-up, and wraps both in timing, log lines and
 * events. A full build, started directly or by the rebuild job, first claims build_in_progress by
 * compare-exchange and then goes through run_guarded_build, whose guard gives the flag back. The
 * catch-up reads that flag without setting it. The job passes rebuild progress on as events, then
 * moves stale 'processing' rows back to 'pending', and ends with either one error event or one
 * complete event.
 */
#include "services/registry_index/rebuild/index_builds.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "base/log.h"
#include "codec/json_text_sink.h"
#include "decisions/money_round/log_throttle.h"
#include "services/registry_index/queries/item_reads.h"
#include "services/registry_index/rebuild/incremental_update.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "time/duration_text.h"

namespace tavrin::services {

namespace {

constexpr std::string_view kLog = "tavrin::services::registry_index";
constexpr auto kIdleLogPeriod = std::chrono::minutes(5);

using Clock = std::chrono::steady_clock;

// Clears build_in_progress however the build ends.
struct BuildFlagGuard {
  // A reference, so the index that owns the flag has to outlive the build.
  std::atomic<bool>& flag;
  ~BuildFlagGuard() { flag.store(false); }
};

// An empty IndexEvents means nobody listens; calling it would throw. ordered_json keeps the keys
// in the order written, so the payload text is predictable.
void publish(const IndexEvents& events, std::string_view name, const nlohmann::ordered_json& payload) {
  if (events) events(name, codec::dump_json(payload));
}

// Runs the rebuild with the flag already set; clears needs_rebuild on success.
Result<std::int64_t> run_guarded_build(RegistryIndex& index, const IndexProgress& progress,
                                       const RebuildPasses& passes) {
  // Comes before any return, so a failed build gives the flag back too. Callers must have won the
  // exchange: entering without it would clear the flag of another build.
  BuildFlagGuard guard{index.build_in_progress};
  const auto start = Clock::now();
  TV_INFO(kLog, "Building full registry index from {}", path_text(index.registry_dir));
  FullRebuildInputs in{index.conn, index.registry_dir,    index.notes_dir,
                       progress,   configured_identities, passes};
  auto count = registry_full_rebuild(in);
  if (!count) return count;
  // Reached on success alone, so a failed build leaves the request for a rebuild standing.
  index.needs_rebuild.store(false);
  TV_INFO(kLog, "Built registry index with {} items in {}", *count,
          timefmt::duration_text(Clock::now() - start));
  return count;
}

}  // namespace

Result<std::int64_t> full_build(RegistryIndex& index, const IndexProgress& progress,
                                const RebuildPasses& passes) {
  bool expected = false;
  // The strong form is needed: a weak exchange may fail although the flag is false, and the build
  // would be skipped with none running.
  if (!index.build_in_progress.compare_exchange_strong(expected, true)) {
    TV_WARN(kLog, "Registry index build already in progress, skipping");
    return registry_item_count(index);
  }
  return run_guarded_build(index, progress, passes);
}

Result<std::int64_t> incremental_update(RegistryIndex& index, const IndexProgress& progress) {
  if (index.build_in_progress.load()) {
    TV_INFO(kLog, "Full rebuild in progress, skipping incremental update");
    return 0;
  }
  const auto start = Clock::now();
  TV_DEBUG(kLog, "Starting incremental registry index update");
  auto n = registry_incremental_update(index.conn, index.registry_dir, progress);
  if (!n) return n;
  // The count covers re-indexed notes, so a run that just dropped rows returns 0 and takes the
  // throttled branch.
  if (*n > 0)
    TV_INFO(kLog, "Incremental update complete: {} files re-indexed in {}", *n,
            timefmt::duration_text(Clock::now() - start));
  // The idle catch-up runs every few seconds; its "nothing changed" line is logged once a period.
  else if (decisions::log_throttle_allows_at("index.catch_up.idle", "", Clock::now(), kIdleLogPeriod))
    TV_INFO(kLog, "Incremental update complete: {} files re-indexed", 0);
  return n;
}

// Sums the changes per column, so an item stuck in two columns adds 2 to the total. The lock is
// held across all three updates.
Result<std::int64_t> reset_stale_processing(const RegistryIndex& index) {
  auto lock = index.lock();
  auto& db = lock.db();
  const auto start = Clock::now();
  std::int64_t counts[3] = {};
  const char* columns[3] = {"audio_status", "visual_status", "status"};
  for (int i = 0; i < 3; ++i) {
    auto r = db.exec(
        fmt::format("UPDATE registry_items SET {0} = 'pending' WHERE {0} = 'processing'", columns[i]));
    if (!r) return fail(r.error());
    // Read before the next UPDATE, which would replace the connection's change count.
    counts[i] = db.changes();
  }
  const auto total = counts[0] + counts[1] + counts[2];
  TV_INFO(kLog, "Reset stale processing entries: audio={}, visual={}, status={} (total={}) in {}", counts[0],
          counts[1], counts[2], total, timefmt::duration_text(Clock::now() - start));
  if (total > 0) wal_checkpoint(db);
  return total;
}

// The callback owns its copy of `events`, so it may outlive the caller's.
IndexProgress rebuild_job_progress(IndexEvents events) {
  return [events = std::move(events)](unsigned pct, std::string_view message) {
    publish(events, "index-rebuild-progress", {{"progress_percent", pct}, {"message", message}});
  };
}

IndexProgress startup_progress(IndexEvents events) {
  return [events = std::move(events)](unsigned pct, std::string_view message) {
    // A string_view need not end in a null character, hence the explicit length.
    std::fprintf(stderr, "  %.*s\n", static_cast<int>(message.size()), message.data());
    publish(events, "index-progress", {{"progress", pct}, {"message", message}});
  };
}

void index_rebuild_job(RegistryIndex* index, const IndexEvents& events, const RebuildPasses& passes) {
  publish(events, "index-rebuild-started", nlohmann::ordered_json::object());
  index_rebuild_job_steps(index, events, passes);
}

void index_rebuild_job_steps(RegistryIndex* index, const IndexEvents& events, const RebuildPasses& passes) {
  if (!index) {
    publish(events, "index-rebuild-error", {{"error", "Index not initialized"}});
    return;
  }
  // Sent before the build is entered, so a listener has something to show while the job waits.
  publish(events, "index-rebuild-progress",
          {{"progress_percent", 0}, {"message", "Waiting for index lock\u2026"}});
  Result<std::int64_t> count = 0;
  bool expected = false;
  // Losing the exchange is no error: the job reports the current row count and still ends with the
  // complete event.
  if (!index->build_in_progress.compare_exchange_strong(expected, true)) {
    TV_WARN(kLog, "Registry index build already in progress, skipping");
    count = registry_item_count(*index);
  } else {
    count = run_guarded_build(*index, rebuild_job_progress(events), passes);
  }
  if (!count) {
    publish(events, "index-rebuild-error", {{"error", count.error().outermost()}});
    return;
  }
  // Has to follow the build, which writes each note's own status into its row: a note saying
  // 'processing' would bring the stale state back. A failure here is just logged, since the new
  // index is already in place.
  if (auto r = reset_stale_processing(*index); !r)
    TV_WARN(kLog, "Failed to reset stale processing entries after rebuild: {}", r.error().to_string());
  publish(events, "index-rebuild-complete", {{"total_items", *count}});
}

}  // namespace tavrin::services
