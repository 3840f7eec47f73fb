// A quick reading of a time-log data file for the rollups: only the members they use, held as
// views into the file's text, without building the whole record. It reads only the plain form:
// anything else (an escape in a string, a number that does not read exactly, deep nesting, any
// fault) answers nullopt, and the caller reads the file with the full reader instead, which gives
// the same values or the file's error message.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace tavrin::workers::time_rollups {

struct ScannedEntry {
  std::string_view date;
  double hours = 0;
  std::optional<std::string_view> gmt_timestamp;
  std::optional<std::string_view> client;
  std::optional<std::string_view> project;
  std::optional<std::string_view> category;
};

struct ScannedFile {
  double reporting_factor = 1.0;
  std::vector<ScannedEntry> entries;
};

std::optional<ScannedFile> scan_time_log_data(std::string_view text);
// The same into `out`, whose entry list keeps its room from one file to the next; false where the
// other answers nullopt (`out` then holds a partial reading).
bool scan_time_log_data(std::string_view text, ScannedFile& out);

}  // namespace tavrin::workers::time_rollups
