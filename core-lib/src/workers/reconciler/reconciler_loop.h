// The reconciler worker: every 300 seconds a sweep over the voice, photo and rollup notes that
// mends what a failed or interrupted step left behind; every twelfth sweep reads every note.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>

#include "base/error.h"
#include "workers/manager.h"
#include "workers/reconciler/rollup_locks.h"

namespace boost::asio {
class io_context;
}

namespace tavrin::workers::reconciler {

// The check of one voice or photo asset note; not part of this build yet.
using AssetNoteCheck = std::function<Result<>(const std::filesystem::path& note, ReconcileStats& stats, bool full_sweep)>;

struct SweepInputs {
  std::filesystem::path registry_dir;
  std::filesystem::path notes_dir;
  RollupUpdatedFn rollup_updated;
  AssetNoteCheck asset_check;  // empty: asset notes are not checked
};

// One sweep, blocking. The first error ends it.
Result<ReconcileStats> reconcile_sweep(const SweepInputs& inputs, bool full_sweep, std::int64_t now_unix);

boost::asio::awaitable<void> run_reconciler(SweepInputs inputs);

WorkerHandle start_reconciler(boost::asio::io_context& io, const WorkerContext& context);

}  // namespace tavrin::workers::reconciler
