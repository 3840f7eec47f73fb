// The reconciler's pass over rollup notes: a note whose processing lock went stale (its
// generation failed or the service stopped half-way) goes back to pending without a lock, so
// the rollup processor takes it up again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "workers/reconciler/sweep_context.h"

namespace tavrin::workers::reconciler {

inline constexpr std::int64_t kRollupLockMaxAgeSeconds = 600;

// A lock is "<a>:<b>:<unix seconds>". It is stale when it does not have exactly three fields,
// its time is not a signed 64-bit decimal number, lies in the future (each logged as a warning)
// or is more than `max_age_seconds` before `now_unix`.
bool is_lock_stale(std::string_view lock, std::int64_t max_age_seconds, std::int64_t now_unix);

// Every Markdown file below `folder` (a missing folder is success): a note with a stale lock
// gets status "pending", no lock and no lock time, its body kept byte for byte, and
// "rollup-updated" is published with its path. Unreadable notes and frontmatter that does not
// read are logged and left; a failed listing or a failed rewrite ends the pass with the error.
// A note that changed since it was read (the rollup processor took it meanwhile) is left for
// the next sweep.
Result<> reconcile_rollup_locks(const std::filesystem::path& folder, SweepCounters& counters,
                                const WorkerEventFn& emit, std::int64_t now_unix);

}  // namespace tavrin::workers::reconciler
