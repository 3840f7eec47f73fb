// Keeping the registry index in step with notes the workers write, and with parsed time-log data
// files once they have settled, and telling the pages through "timeline-updated".
//
// Each operation takes the index slot's read lock for its whole index work, so the index is
// neither closed nor replaced under it; the SQLite work itself runs on the blocking pool, since a
// large data file takes seconds and would otherwise stall a runtime thread.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "utils/async/rw_lock.h"
#include "utils/quiet_paths.h"

namespace tavrin::services {

struct RegistryIndex;

using RegistryIndexSlot = utils::AsyncSlot<std::shared_ptr<RegistryIndex>>;
// Publishes one event on the service's bus; never fails.
using TimelineEventFn = std::function<void(std::string_view name, const nlohmann::json& payload)>;

inline constexpr std::string_view kTimelineUpdated = "timeline-updated";
// How long a data file must stay unchanged before its time entries are refreshed.
inline constexpr std::chrono::seconds kDataJsonQuietTime{30};

// Data files waiting for their refresh: path (exact text) to the instant it becomes due. The
// time-log watcher marks changes; the refresh loop takes out what is due. The mutex is held
// only to read or change the map.
struct PendingDataJsonUpdates {
  using Clock = std::chrono::steady_clock;
  std::mutex mu;
  utils::QuietKeys<std::string> due;

  // Sets (or moves) `path`'s due instant to `now` plus `quiet`.
  void mark_changed(const std::filesystem::path& path, Clock::time_point now = Clock::now(),
                    Clock::duration quiet = kDataJsonQuietTime);
  // Removes and returns the paths due at or before `now`.
  std::vector<std::string> take_due(Clock::time_point now);
};

// Re-reads one asset note into the index and publishes "timeline-updated" on success. An empty
// slot or a missing file changes nothing and publishes nothing.
boost::asio::awaitable<void> reindex_asset_and_notify(RegistryIndexSlot& slot, TimelineEventFn emit,
                                                      std::filesystem::path note);
// Drops the index row of a note that is gone; publishes on success.
boost::asio::awaitable<void> remove_asset_from_index_and_notify(RegistryIndexSlot& slot, TimelineEventFn emit,
                                                                std::filesystem::path note);
// Told, on the blocking pool, the local days ("%Y-%m-%d") whose time entries a refresh changed:
// those of the rows it removed and of the rows it added.
using TimeEntryDaysFn = std::function<void(const std::set<std::string>& days)>;

// Replaces the time-entry rows of one data file; publishes on success, also for 0 rows.
boost::asio::awaitable<void> update_time_entries_and_notify(RegistryIndexSlot& slot, TimelineEventFn emit,
                                                            std::filesystem::path data_json,
                                                            TimeEntryDaysFn days_changed = {});

struct RefreshLoopOptions {
  std::chrono::steady_clock::duration tick = std::chrono::seconds(1);
  TimeEntryDaysFn days_changed;
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
};

// Never returns: every tick (counted from the end of the previous pass) refreshes the files
// that have come due, one after another. Ends only when its task is dropped.
boost::asio::awaitable<void> run_time_entry_refresh_loop(std::shared_ptr<PendingDataJsonUpdates> pending,
                                                         std::shared_ptr<RegistryIndexSlot> slot,
                                                         TimelineEventFn emit,
                                                         RefreshLoopOptions options = {});

}  // namespace tavrin::services
