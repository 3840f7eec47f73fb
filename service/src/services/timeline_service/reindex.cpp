/*
 * Applies single file changes to the registry index and then publishes an event so that the pages
 * reload. The three operations share one shape: take the slot's read lock, leave if no index is
 * open, run the database call on the blocking pool, and publish only after it succeeded. Errors
 * returned by the index are logged and go no further. Time-log files arrive by a longer path:
 * changes are marked in a pending map, and the loop takes out the settled ones and passes each to
 * the time-entry update.
 */
#include "services/timeline_service/reindex.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "services/registry_index/queries/local_day.h"
#include "services/registry_index/store/item_writes.h"
#include "services/registry_index/store/registry_index.h"
#include "services/registry_index/store/time_entries.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
constexpr std::string_view kLog = "tavrin::services::timeline_service";

// Uses the error_code forms, so a file system error does not throw: a path whose status cannot be
// read counts as absent, and so does a link whose target is gone.
bool file_exists(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  return !ec && fs::exists(path, ec);
}

void notify(const TimelineEventFn& emit) {
  if (emit) emit(kTimelineUpdated, nlohmann::json::object());
}

}  // namespace

// The key is the path's text as given, so two spellings of one file wait as two entries.
void PendingDataJsonUpdates::mark_changed(const fs::path& path, Clock::time_point now,
                                          Clock::duration quiet) {
  std::lock_guard lock(mu);
  due.touch(path.string(), now + quiet);
}

// The lock ends with this call, so files can be marked while the returned ones are being
// refreshed; such a mark queues the file again.
std::vector<std::string> PendingDataJsonUpdates::take_due(Clock::time_point now) {
  std::lock_guard lock(mu);
  return due.take_due(now);
}

asio::awaitable<void> reindex_asset_and_notify(RegistryIndexSlot& slot, TimelineEventFn emit, fs::path note) {
  auto index = co_await slot.read();
  // The slot may hold nothing or a null pointer, and both mean that no index is open.
  if (!*index || !**index) {
    TV_DEBUG(kLog, "Registry index not initialized yet, skipping update for: {}", note.string());
    co_return;
  }
  if (!file_exists(note)) {
    TV_WARN(kLog, "Cannot update registry index - file does not exist: {}", note.string());
    co_return;
  }
  const RegistryIndex& open = ***index;
  // The lambda borrows the note and the index from this coroutine, which stays suspended, still
  // holding the read lock, until the pool call ends.
  auto done =
      co_await utils::spawn_blocking_and_wait([&]() -> Result<> { return registry_upsert_item(open, note); });
  if (!done) {
    TV_WARN(kLog, "Failed to update registry index for {}: {}", note.string(), done.error().to_string());
    co_return;
  }
  TV_DEBUG(kLog, "Updated registry index for {}", note.string());
  notify(emit);
}

// Does not look for the file, since the note is expected to be gone already.
asio::awaitable<void> remove_asset_from_index_and_notify(RegistryIndexSlot& slot, TimelineEventFn emit,
                                                         fs::path note) {
  auto index = co_await slot.read();
  if (!*index || !**index) co_return;
  const RegistryIndex& open = ***index;
  auto done =
      co_await utils::spawn_blocking_and_wait([&]() -> Result<> { return registry_delete_item(open, note); });
  if (!done) {
    TV_WARN(kLog, "Failed to remove registry index entry for {}: {}", note.string(),
            done.error().to_string());
    co_return;
  }
  TV_DEBUG(kLog, "Removed registry index entry for {}", note.string());
  notify(emit);
}

asio::awaitable<void> update_time_entries_and_notify(RegistryIndexSlot& slot, TimelineEventFn emit,
                                                     fs::path data_json, TimeEntryDaysFn days_changed) {
  auto index = co_await slot.read();
  if (!*index || !**index) {
    TV_WARN(kLog, "Registry index not initialized yet, skipping time entry update for: {}",
            data_json.string());
    co_return;
  }
  // A file that is gone takes its rows with it; that is news only when it had some.
  const bool gone = !file_exists(data_json);
  if (gone) TV_WARN(kLog, "Cannot update time entries - file does not exist: {}", data_json.string());
  const RegistryIndex& open = ***index;
  std::vector<std::int64_t> touched;
  // Runs even when the file is gone, because this call also removes the old rows. Several touched
  // times on one local day collapse into one entry of the set. The days_changed callback runs
  // before the event goes out and under the slot's read lock, so it must not wait for the slot's
  // write lock.
  auto written = co_await utils::spawn_blocking_and_wait([&]() -> Result<std::int64_t> {
    auto count = registry_update_time_entries(open, data_json, configured_identities, &touched);
    if (count && days_changed) {
      std::set<std::string> days;
      for (const auto at : touched)
        if (auto day = local_date_text(at)) days.insert(std::move(*day));
      if (!days.empty()) days_changed(days);
    }
    return count;
  });
  if (!written) {
    TV_WARN(kLog, "Failed to update time entries from {}: {}", data_json.string(),
            written.error().to_string());
    co_return;
  }
  if (gone) {
    if (touched.empty()) co_return;
    TV_INFO(kLog, "Removed the time entries of {}, which is gone", data_json.string());
    notify(emit);
    co_return;
  }
  TV_INFO(kLog, "Updated {} time entries from {}", *written, data_json.string());
  notify(emit);
}

// Takes its arguments by value and shared pointer because the task can outlive whoever started it.
asio::awaitable<void> run_time_entry_refresh_loop(std::shared_ptr<PendingDataJsonUpdates> pending,
                                                  std::shared_ptr<RegistryIndexSlot> slot,
                                                  TimelineEventFn emit, RefreshLoopOptions options) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (true) {
    timer.expires_after(options.tick);
    co_await timer.async_wait(asio::use_awaitable);
    // The clock is read once per pass, so a file that comes due during a long refresh waits for
    // the next pass.
    for (const auto& path : pending->take_due(options.now())) {
      TV_INFO(kLog, "Processing debounced data.json update: {}", path);
      co_await update_time_entries_and_notify(*slot, emit, path, options.days_changed);
    }
  }
}

}  // namespace tavrin::services
