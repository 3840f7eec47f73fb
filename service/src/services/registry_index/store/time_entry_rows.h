// The time entries of one time-log data file (a JSON object with an `entries` array), as the
// registry index inserts them when it rebuilds its items. Called from several threads at
// once, one file each; shares no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::services {

struct TimeEntryRow {
  std::string file_path;  // "<data file path>#entry-<position from 0>"
  std::optional<std::int64_t> captured_at;
  std::string time_client;
  std::string time_project;
  std::string time_category;
  double time_hours = 0.0;
  std::string time_text;
  std::string time_log_name;  // file name without its last extension, else "unknown"
  friend bool operator==(const TimeEntryRow&, const TimeEntryRow&) = default;
};

// One row per element of `entries`, in file order. Never fails: a file that cannot be read,
// is not JSON or has no `entries` array gives no rows, and values of the wrong kind give the
// empty text, 0.0 hours or no `captured_at`.
std::vector<TimeEntryRow> read_time_entry_rows(const std::filesystem::path& data_file);

}  // namespace tavrin::services
