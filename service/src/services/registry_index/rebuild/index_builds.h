// Starting the index builds: the guarded full build, the incremental catch-up, the reset of work
// left half-done, and the rebuild job with its progress events.
//
// The entries here are blocking; callers on the asynchronous runtime run them on the blocking
// pool. Events go out through IndexEvents, which the service's event bus implements.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/error.h"
#include "services/registry_index/rebuild/full_rebuild.h"
#include "services/registry_index/rebuild/rebuild_passes.h"
#include "services/registry_index/store/registry_index.h"
#include "services/registry_index/store/time_entries.h"

namespace tavrin::services {

// Publishes one event with its JSON object payload; may be called from several threads at once.
using IndexEvents = std::function<void(std::string_view name, std::string_view payload_json)>;

// Sets build_in_progress from false to true for one build and clears it when the build ends.
// Returns the row count when another build already runs (waiting for it to release the lock).
Result<std::int64_t> full_build(RegistryIndex& index, const IndexProgress& progress,
                                const RebuildPasses& passes = default_rebuild_passes());

// Skipped (0) while a full build runs. Logs the idle outcome at most once per throttle period.
Result<std::int64_t> incremental_update(RegistryIndex& index, const IndexProgress& progress);

// Moves items left 'processing' by an earlier run back to 'pending'; the number of rows changed.
Result<std::int64_t> reset_stale_processing(const RegistryIndex& index);

// The progress callbacks: the rebuild job's publishes index-rebuild-progress; start-up's writes
// "  {message}" to standard error and publishes index-progress.
IndexProgress rebuild_job_progress(IndexEvents events);
IndexProgress startup_progress(IndexEvents events);

// The job behind POST /index/rebuild. `index` is the open index or null; the caller keeps it
// alive (holding the slot's read lock) until this returns. Reports only through `events`.
void index_rebuild_job(RegistryIndex* index, const IndexEvents& events,
                       const RebuildPasses& passes = default_rebuild_passes());
// The job after its index-rebuild-started event, for a caller that publishes that event before
// it takes the slot's read lock.
void index_rebuild_job_steps(RegistryIndex* index, const IndexEvents& events,
                             const RebuildPasses& passes = default_rebuild_passes());

}  // namespace tavrin::services
