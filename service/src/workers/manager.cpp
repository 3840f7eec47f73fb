/*
 * Looks worker names up in one constant table, which answers both whether a name starts something
 * and how. To start a worker, the row's function picks what it needs from the context and puts the
 * worker's task on the io_context of the calling thread's runtime. The small start functions here
 * adapt workers whose tasks take something other than a whole context; the other rows point at
 * start functions of the workers' own.
 */
#include "workers/manager.h"

#include <boost/asio/io_context.hpp>

#include <nlohmann/json.hpp>

#include <array>

#include "base/log.h"
#include "codec/json_read.h"
#include "utils/async/runtime.h"
#include "workers/breadcrumb_processor.h"
#include "workers/dreamer/dreamer_cron.h"
#include "workers/geocoding_processor/geocoding_processor.h"
#include "workers/media_watcher/media_watcher.h"
#include "workers/metadata_enrichment_processor/metadata_enrichment_processor.h"
#include "workers/other_editions/utility_cron/utility_cron.h"
#include "workers/questions_watcher/questions_watcher.h"
#include "workers/reconciler/reconciler_loop.h"
#include "workers/rollups/rollup_loops.h"
#include "workers/time_logs_watch/time_logs_source_watcher.h"
#include "workers/time_logs_watch/time_logs_watcher.h"
#include "workers/time_rollups/time_rollup_loop.h"
#include "workers/vault_sync/sync_now.h"
#include "workers/vault_sync/sync_task.h"

namespace tavrin::workers {
namespace {

constexpr std::string_view kLog = "tavrin::workers::manager";

using StartFn = WorkerHandle (*)(boost::asio::io_context& io, const WorkerContext& context);

// The two fields have to agree, because they are read separately: worker_availability reports the
// first, while start_worker_by_name looks only at the function pointer.
struct WorkerRow {
  std::string_view name;
  WorkerAvailability availability;
  StartFn start = nullptr;  // set exactly for rows that start a worker
};

WorkerHandle start_vault_sync(boost::asio::io_context& io, const WorkerContext& c) {
  // The capture copies the event function: the task keeps using it after this call, when the
  // context it came from may be gone.
  vault_sync::EmitEvent emit = [bus = c.emit](const std::string& name, const std::string& payload) {
    // The sync's own payloads always parse; one that did not would reach the stream as no JSON.
    if (!bus) return;
    if (auto value = codec::parse_json(payload)) bus(name, std::move(*value));
  };
  // Counted as starting from now, so that a sync asked for meanwhile waits; the task ends it.
  vault_sync::begin_sync_worker_start();
  // Spawned only after the start has been marked: the task may run on another runtime thread at
  // once, and a mark set after the task had ended it would stay.
  return spawn_worker_task(
      io, vault_sync::run_vault_sync_task(io, c.vault_dir, std::move(emit), c.registry_index));
}

WorkerHandle start_breadcrumb_processor(boost::asio::io_context& io, const WorkerContext& c) {
  return spawn_worker_task(io, run_breadcrumb_processor(c.emit));
}

WorkerHandle start_geocoding_processor(boost::asio::io_context& io, const WorkerContext& c) {
  GeocodingWorker worker;
  worker.notes_dir = c.notes_dir;
  worker.emit = c.emit;
  worker.registry_index = c.registry_index;
  worker.transcription_active = c.transcription_active;
  // Moved into the task, which then owns its inputs and does not depend on the caller's context.
  return spawn_worker_task(io, run_geocoding_processor(std::move(worker)));
}

WorkerHandle start_metadata_enrichment_processor(boost::asio::io_context& io, const WorkerContext& c) {
  // The values are given by position, so their order here matters.
  return spawn_worker_task(
      io, run_metadata_enrichment_processor({c.emit, c.registry_index, c.transcription_active}));
}

// Every name the service knows. A worker that lands later turns its row from not_built into
// starts with its start function.
constexpr auto kNotBuilt = WorkerAvailability::not_built;
constexpr auto kNotHere = WorkerAvailability::not_on_platform;
// The size has to match the rows. One too many does not compile, but one too few leaves a row with
// an empty name and the first enumerator, starts, and a lookup of "" would then find it.
constexpr std::array<WorkerRow, 18> kWorkers{{
    {"vault_sync", WorkerAvailability::starts, &start_vault_sync},
    {"reconciler", WorkerAvailability::starts, &reconciler::start_reconciler},
    {"dreamer_cron", WorkerAvailability::starts, &start_dreamer_cron},
    {"voice_watcher", kNotHere},
    {"photo_watcher", kNotHere},
    // Captions and speech run in the GPU scheduler's scanners and dispatch loop instead.
    {"vlm_processor", kNotHere},
    {"whisper_processor", kNotHere},
    {"media_watcher", WorkerAvailability::starts, &start_media_watcher},
    {"rollup_watcher", WorkerAvailability::starts, &start_rollup_watcher},
    {"rollup_processor", WorkerAvailability::starts, &start_rollup_processor},
    {"time_logs_watcher", WorkerAvailability::starts, &start_time_logs_watcher},
    {"questions_watcher", WorkerAvailability::starts, &start_questions_watcher},
    {"utility_claude_cron", WorkerAvailability::starts, &start_utility_cron},
    {"geocoding_processor", WorkerAvailability::starts, &start_geocoding_processor},
    {"breadcrumb_processor", WorkerAvailability::starts, &start_breadcrumb_processor},
    {"time_rollup_processor", WorkerAvailability::starts, &time_rollups::start_time_rollup_processor},
    {"time_logs_source_watcher", WorkerAvailability::starts, &start_time_logs_source_watcher},
    {"metadata_enrichment_processor", WorkerAvailability::starts, &start_metadata_enrichment_processor},
}};

// Returns a pointer into the constant table, valid for the whole run of the program, or null for a
// name not in it. The comparison is exact, so "Reconciler" finds nothing.
const WorkerRow* find_row(std::string_view name) {
  for (const auto& row : kWorkers)
    if (row.name == name) return &row;
  return nullptr;
}

}  // namespace

WorkerAvailability worker_availability(std::string_view name) {
  const WorkerRow* row = find_row(name);
  return row ? row->availability : WorkerAvailability::unknown;
}

std::optional<WorkerHandle> start_worker_by_name(std::string_view name, const WorkerContext& context) {
  const WorkerRow* row = find_row(name);
  if (!row) {
    TV_ERROR(kLog, "Unknown worker name: {}", name);
    return std::nullopt;
  }
  // A known name that starts nothing is no error, so it returns without a log line. This comes
  // before the runtime check, so the answer for such a name is the same on any thread.
  if (!row->start) return std::nullopt;
  // A start function needs the io_context to spawn on; on a thread without a current runtime the
  // request is logged and nothing starts.
  utils::Runtime* runtime = utils::Runtime::current();
  if (!runtime) {
    TV_ERROR(kLog, "worker {} must be started on the service runtime", name);
    return std::nullopt;
  }
  return row->start(runtime->io(), context);
}

}  // namespace tavrin::workers
