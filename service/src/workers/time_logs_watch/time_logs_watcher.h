// The parsed time-log watcher: follows "parsed-time-logs" below the notes folder. A data file
// "data.json" that changes is handed to the time-entry refresh loop, which refreshes the index's
// time entries of that file once it has been quiet for 30 seconds and publishes
// "timeline-updated"; a note with frontmatter that changes there is published as
// "time-logs-updated".
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "utils/async/path_channel.h"
#include "workers/manager.h"

namespace boost::asio {
class io_context;
}

namespace tavrin::workers {

// Sets the finished day and week rollup notes of the local days given ("%Y-%m-%d") back to
// pending, so they are built again from the changed time entries. Blocking.
void reopen_rollups_of_days(const std::filesystem::path& notes_dir, const std::set<std::string>& days);

struct ParsedWatchTimes {
  std::chrono::steady_clock::duration folder_wait = std::chrono::seconds(30);  // between looks for the folder
  std::chrono::steady_clock::duration quiet = std::chrono::seconds(2);  // per file, on the watching thread
  std::chrono::steady_clock::duration tick = std::chrono::milliseconds(100);  // without any report
  std::chrono::steady_clock::duration data_json_quiet = std::chrono::seconds(30);
  std::chrono::steady_clock::duration refresh_tick = std::chrono::seconds(1);
};

inline constexpr std::string_view kTimeLogsUpdated = "time-logs-updated";

// The payload of "time-logs-updated". Only `path` is always set.
struct TimeLogsUpdatedEvent {
  std::string path;
  std::optional<std::string> file_type;
  std::optional<std::string> date;
  std::optional<std::uint32_t> hour;
  std::optional<std::string> client;
  std::optional<std::string> project;
  std::optional<std::string> category;
  std::optional<double> tracked_mins;
  std::optional<double> reported_mins;
};

// The YAML between a note's opening "---" and the first later line that is exactly "---" (a
// carriage return before its line break allowed), with the line breaks next to the markers.
// Nothing when the text does not begin with "---" or has no closing line.
std::optional<std::string> extract_frontmatter_yaml(std::string_view text);

// The event of the note at `path` (as text) whose frontmatter is `yaml`: a time-data note
// ("type: time-data") or a time-log summary ("type: time-log-summary") fills it; any other
// frontmatter, or one that does not read, gives `path` alone.
TimeLogsUpdatedEvent time_logs_updated_event(std::string path, std::string_view yaml);

// Every key, in declared order of the record (kept when published); an absent value, or a
// number that is not finite, is null.
nlohmann::ordered_json time_logs_updated_payload(const TimeLogsUpdatedEvent& event);

// The watching thread's body: watches `parsed_dir`, and sends each reported path on to `out`
// once it has had no report for `quiet` (looked at after every `tick` without a report).
// Returns once `inbox` is closed, or at once when the folder cannot be watched (logged).
void watch_parsed_time_logs(const std::filesystem::path& parsed_dir, utils::PathChannel& inbox,
                            utils::PathChannel& out, ParsedWatchTimes times = {});

// The worker: waits for "parsed-time-logs" (looking every `folder_wait`), starts the time-entry
// refresh loop once (it outlives the worker) and handles each path its watching thread sends.
// The refresh loop publishes through `emit`, the notes' "time-logs-updated" through
// `emit_ordered`. Ends when the watching thread has ended; dropping it stops and joins that thread.
boost::asio::awaitable<void> run_time_logs_watcher(std::filesystem::path notes_dir, WorkerEventFn emit,
                                                   WorkerOrderedEventFn emit_ordered,
                                                   RegistryIndexSlotHandle index,
                                                   ParsedWatchTimes times = {});

// The worker manager's start of "time_logs_watcher": the context's notes folder, bus and index.
WorkerHandle start_time_logs_watcher(boost::asio::io_context& io, const WorkerContext& context);

}  // namespace tavrin::workers
