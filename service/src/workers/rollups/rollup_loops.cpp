/*
 * Runs the rollup watcher and the rollup processor as two endless coroutines. Each loop hands its
 * blocking file work to utils::spawn_blocking_and_wait and waits for the result before it asks for
 * the next tick, so the passes of one loop do not overlap. The two loops share no object here: the
 * watcher writes pending notes under the notes folder, and the processor finds them there on a
 * later pass.
 */
#include "workers/rollups/rollup_loops.h"

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "text/utf8.h"
#include "utils/async/blocking_bridge.h"
#include "workers/periodic_interval.h"
#include "workers/rollups/rollup_notes.h"
#include "workers/rollups/rollup_processor.h"
#include "workers/rollups/rollup_watcher.h"

namespace tavrin::workers {
namespace {

constexpr std::string_view kWatcherLog = "tavrin::workers::rollup_watcher";
constexpr std::string_view kProcessorLog = "tavrin::workers::rollup_processor";

boost::asio::awaitable<void> watcher_cycle(const std::filesystem::path& registry_dir,
                                           const std::filesystem::path& notes_dir) {
  TV_DEBUG(kWatcherLog, "Rollup Watcher: Starting scan...");
  // The job is named first: a temporary lambda with captures inside a co_await expression is
  // destroyed twice by this compiler.
  auto job = [registry_dir, notes_dir] {
    // The local time is read when the job runs, so each scan judges finished periods by a fresh
    // clock. The paths are captured by value.
    return rollup_processor::rollup_watcher_scan(registry_dir, notes_dir, rollup_processor::local_now());
  };
  auto stats = co_await utils::spawn_blocking_and_wait(std::move(job));
  // An error ends in the log and the coroutine returns normally, which keeps the caller's loop
  // going. A scan that created nothing logs no result.
  if (!stats) {
    TV_ERROR(kWatcherLog, "Rollup Watcher scan failed: {}", stats.error().to_string());
  } else if (stats->total_created > 0) {
    TV_INFO(kWatcherLog,
            "Rollup Watcher: Created {} new rollups (daily={}, weekly={}, monthly={}, yearly={})",
            stats->total_created, stats->days_created, stats->weeks_created, stats->months_created,
            stats->years_created);
  }
}

boost::asio::awaitable<void> processor_cycle(const rollup_processor::RollupContext& context) {
  // Holding a reference works because the context lives in the frame of run_rollup_processor,
  // which is suspended until this job has finished.
  auto job = [&context] { return rollup_processor::rollup_processor_pass(context); };
  auto pass = co_await utils::spawn_blocking_and_wait(std::move(job));
  if (!pass) {
    TV_ERROR(kProcessorLog, "Rollup Processor error: {}", pass.error().to_string());
  } else if (*pass) {
    // The first dereference opens the Result, the second the optional kind inside it; an empty
    // optional means that nothing was pending.
    TV_INFO(kProcessorLog, "Rollup Processor: Successfully processed {} rollup", **pass);
  } else {
    TV_DEBUG(kProcessorLog, "Rollup Processor: No pending rollups found");
  }
}

}  // namespace

boost::asio::awaitable<void> run_rollup_watcher(std::filesystem::path registry_dir,
                                                std::filesystem::path notes_dir) {
  TV_INFO(kWatcherLog, "Starting Rollup Watcher...");
  // The interval starts before the first scan, and its first tick does not wait a full period,
  // hence the two scans at start.
  PeriodicInterval interval(std::chrono::seconds(300));
  co_await watcher_cycle(registry_dir, notes_dir);
  while (true) {
    co_await interval.tick();
    co_await watcher_cycle(registry_dir, notes_dir);
  }
}

boost::asio::awaitable<void> run_rollup_processor(std::filesystem::path registry_dir,
                                                  std::filesystem::path notes_dir, WorkerEventFn emit) {
  TV_INFO(kProcessorLog, "Starting Rollup Processor...");
  // build_day stays empty, so daily bodies come from build_daily_rollup.
  rollup_processor::RollupContext context;
  context.registry_dir = std::move(registry_dir);
  context.notes_dir = std::move(notes_dir);
  // The emitter may be empty. The path is made valid UTF-8 first because nlohmann::json throws by
  // default when it serializes a string that is not.
  context.rollup_updated = [emit = std::move(emit)](const std::string& path) {
    if (emit) emit(rollup_processor::kRollupUpdated, nlohmann::json(text::utf8_lossy(path)));
  };
  PeriodicInterval interval(std::chrono::seconds(10));
  co_await processor_cycle(context);
  while (true) {
    co_await interval.tick();
    co_await processor_cycle(context);
  }
}

WorkerHandle start_rollup_watcher(boost::asio::io_context& io, const WorkerContext& c) {
  // The coroutine takes its paths by value, so it keeps its own copies and does not depend on the
  // lifetime of the worker context.
  return spawn_worker_task(io, run_rollup_watcher(c.registry_dir, c.notes_dir));
}

WorkerHandle start_rollup_processor(boost::asio::io_context& io, const WorkerContext& c) {
  return spawn_worker_task(io, run_rollup_processor(c.registry_dir, c.notes_dir, c.emit));
}

}  // namespace tavrin::workers
