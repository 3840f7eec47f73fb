/*
 * Takes the registry index from closed to usable in one coroutine that holds the media intake
 * write lock until it returns. The opened index stays private while it is built or caught up, then
 * half-done work is put back and orphaned rows are pruned, and the slot is filled last. A failed
 * open or reconciliation ends the start before the slot is touched, whereas a failed repair step
 * gives a warning and the start goes on.
 */
#include "daemon/run/registry_startup.h"

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "base/log.h"
#include "codec/json_read.h"
#include "services/media_intake_lock.h"
#include "services/registry_index/queries/item_reads.h"
#include "services/registry_index/queries/work_queues.h"
#include "services/registry_index/store/entities.h"
#include "utils/async/blocking_bridge.h"
#include "workers/whisper_processor/pending_audio_scan.h"

namespace tavrin::daemon {

namespace {

constexpr std::string_view kLog = "tavrin::daemon::registry_startup";

// Plain progress lines for the person watching the console.
void console(std::string_view line) {
  // A string_view need not end in a null byte, so the precision limits how much is printed.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

// Goes through the unfinished audio rows and returns how many notes were really released. A failed
// listing counts as 0, and a file that fails is logged without stopping the rest: of four rows
// with one error and one that reports false, the result is 2.
std::size_t release_stuck_speech_notes(const services::RegistryIndex& index) {
  auto rows = services::registry_unfinished_audio_items(index);
  if (!rows) {
    TV_WARN(kLog, "Could not list recordings left processing: {}", rows.error().to_string());
    return 0;
  }
  std::size_t released = 0;
  for (const auto& row : *rows) {
    auto done = workers::release_stuck_speech_note_blocking(std::filesystem::path(row.file_path));
    if (!done)
      TV_WARN(kLog, "Could not release {}: {}", row.file_path, done.error().to_string());
    else
      released += *done ? 1 : 0;
  }
  return released;
}

}  // namespace

services::IndexEvents index_events_for(const DaemonState& state) {
  // Captures a copy of the emitter pointer, not the state, so the callback does not depend on the
  // reference passed in.
  return [emitter = state.emitter](std::string_view name, std::string_view payload) {
    if (!emitter) return;
    // A payload that is not valid JSON is dropped without a message.
    if (auto json = codec::parse_json(payload)) emitter->emit(name, std::move(*json));
  };
}

boost::asio::awaitable<Result<>> startup_registry_index(DaemonState& state,
                                                        std::filesystem::path registry_dir,
                                                        RegistryStartupOptions options) {
  // Audio taken in before the index is in its slot could not be matched with what the vault
  // already holds, and would be noted twice: imports and the media watcher wait until it is.
  auto intake = co_await services::media_intake_lock().write();
  console("Initializing registry index...");
  co_await set_startup_stage(state, "Opening the registry index\u2026");
  // Capturing by reference works here because the coroutine, and with it the locals, stays in
  // place until the blocking call has finished.
  auto opened = co_await utils::spawn_blocking_and_wait([&] { return options.open(registry_dir); });
  if (!opened) {
    co_await set_startup_stage(state, std::nullopt);
    co_return fail(std::move(opened.error()));
  }
  auto index = std::make_shared<services::RegistryIndex>(std::move(*opened));

  // The emptiness test is only asked when the schema is current.
  const bool full = utils::run_blocking(
      [&] { return services::check_needs_rebuild(*index) || services::registry_is_empty(*index); });
  const auto progress = services::startup_progress(index_events_for(state));
  // Both branches store their item count or their error here, so failure is handled once below.
  Result<std::int64_t> outcome = 0;
  if (full) {
    console("Building full index...");
    co_await set_startup_stage(state, "Building the index from your vault\u2026");
    outcome = co_await utils::spawn_blocking_and_wait(
        [&] { return services::full_build(*index, progress, options.passes); });
  } else {
    console("Running incremental update...");
    co_await set_startup_stage(state, "Catching the index up with your vault\u2026");
    outcome = co_await utils::spawn_blocking_and_wait(
        [&] { return services::incremental_update(*index, progress); });
  }
  if (!outcome) {
    // The text is taken first, since the error itself is moved into the return value further down.
    const auto text = outcome.error().to_string();
    TV_ERROR(kLog, "[DAEMON_START] registry index reconciliation failed: {}", text);
    console("error: registry index reconciliation failed: " + text);
    co_await set_startup_stage(state, std::nullopt);
    co_return fail(std::move(outcome.error()));
  }
  if (full)
    console("Indexed " + std::to_string(*outcome) + " items");
  else if (*outcome > 0)
    console("Updated " + std::to_string(*outcome) + " items");
  else
    console("Index is up to date");

  // Notes a killed worker left "processing" are put back in the files first, then in the index,
  // so the two agree and the speech scanner takes them up again.
  const std::size_t released = utils::run_blocking([&] { return release_stuck_speech_notes(*index); });
  if (released > 0)
    console("Released " + std::to_string(released) + " recordings left processing by a stopped run");
  // This and the pruning below only warn on failure, so the index is still published with those
  // rows left as they were.
  if (auto scrubbed = utils::run_blocking([&] { return services::reset_stale_processing(*index); });
      !scrubbed)
    console("Warning: failed to scrub orphan processing: " + scrubbed.error().to_string());
  else if (*scrubbed > 0)
    console("Scrubbed " + std::to_string(*scrubbed) + " orphan processing entries");

  if (auto pruned = utils::run_blocking([&] { return services::registry_prune_orphaned_questions(*index); });
      !pruned)
    console("Warning: failed to prune orphaned questions: " + pruned.error().to_string());
  else if (*pruned > 0)
    console("Pruned " + std::to_string(*pruned) + " orphaned question entries");

  // Publishing comes after the repairs, so whoever finds the index in the slot sees the repaired
  // rows. The pointer is moved away here, so the index must not be used through this variable
  // afterwards.
  co_await state.registry_index->set(std::move(index));
  co_await set_startup_stage(state, std::nullopt);
  co_return Result<>{};
}

}  // namespace tavrin::daemon
