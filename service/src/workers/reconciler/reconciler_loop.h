// The reconciler worker: every 300 seconds a sweep over the voice, photo and rollup notes that
// mends what a failed or interrupted step left behind; every twelfth sweep reads every note.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "base/error.h"
#include "integrations/photos/photo_access.h"
#include "models/app_config.h"
#include "workers/manager.h"
#include "workers/reconciler/sweep_context.h"

namespace boost::asio {
class io_context;
}

namespace tavrin::workers::reconciler {

struct SweepInputs {
  std::filesystem::path registry_dir;
  std::filesystem::path notes_dir;  // the rollup notes, when `load_config` is empty
  WorkerEventFn emit;
  AssetNoteCheck asset_check;  // empty: asset notes are found and counted, nothing more
  // Read at every sweep; empty: no recordings folder, and `notes_dir` holds the rollups.
  std::function<Result<models::AppConfig>()> load_config;
  // Asked at every sweep before the photo folders; empty: access is not granted.
  std::function<integrations::photos::PhotoLibraryAccess()> photo_access;
};

// One sweep, blocking. The first error ends it.
Result<SweepCounters> reconcile_sweep(const SweepInputs& inputs, bool full_sweep, std::int64_t now_unix);

// 300 seconds; a test of the running service shortens it with QUOBEL_RECONCILER_INTERVAL_SECONDS
// (a whole number from 1 to 300; anything else is ignored).
std::chrono::seconds reconciler_interval(const char* setting);

boost::asio::awaitable<void> run_reconciler(SweepInputs inputs, std::chrono::seconds every);

WorkerHandle start_reconciler(boost::asio::io_context& io, const WorkerContext& context);

}  // namespace tavrin::workers::reconciler
