// The reconciler's step for rollup notes: a note whose processing lock went stale (its
// generation failed or the service stopped half-way) goes back to pending, so the processor
// tries it again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::workers::reconciler {

inline constexpr std::int64_t kRollupLockLimitSeconds = 600;

struct ReconcileStats {
  std::uint64_t checked = 0;
  std::uint64_t skipped_unchanged = 0;
  std::uint64_t stale_found = 0;
  std::uint64_t reset = 0;
  std::uint64_t source_changed = 0;
  std::uint64_t photo_hash_changed = 0;
};

using RollupUpdatedFn = std::function<void(const std::string& path)>;

// A lock id "host:pid:unix seconds" is stale when it does not split into three parts, its time
// does not read, lies in the future (logged) or is older than `limit_seconds` at `now_unix`.
bool is_lock_stale(std::string_view lock, std::int64_t limit_seconds, std::int64_t now_unix);

// One note: a stale lock is cleared (status "pending") through a temporary sibling, keeping
// every other key; "rollup-updated" is published. A note that does not read is logged and left.
void reconcile_rollup_locks(const std::filesystem::path& note, ReconcileStats& stats,
                            const RollupUpdatedFn& rollup_updated, std::int64_t now_unix);

// Every note below `folder` (none when it is missing). Fails only when it cannot be listed.
Result<> reconcile_rollup_folder(const std::filesystem::path& folder, ReconcileStats& stats,
                                 const RollupUpdatedFn& rollup_updated, std::int64_t now_unix);

}  // namespace tavrin::workers::reconciler
