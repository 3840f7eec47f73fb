// The full parse of a time-log source folder: every note below it gets its data file under the
// parsed folder, re-parsed only when its text changed (or when forced). Blocking: asynchronous
// callers run it on the blocking pool.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "utils/time_logs/time_log_data_file.h"

namespace tavrin::time_logs {

struct TimeLogBatchSummary {
  std::vector<std::string> errors;             // "{note path}: {error}", one per failed note
  std::vector<TimeLogFileParsed> written;      // in note order
  std::size_t parsed = 0;                      // notes written
  std::size_t skipped = 0;                     // notes unchanged
  std::size_t total = 0;                       // notes found
  std::vector<std::filesystem::path> removed;  // data files whose log is gone
  std::size_t parse_threads = 0;               // threads that built data files
};

// The notes below `folder`: files whose extension is exactly "md", in the listing's order,
// folders walked at once; links to folders are not walked. The first listing error ends the walk.
Result<std::vector<std::filesystem::path>> collect_time_log_sources(const std::filesystem::path& folder);

// `path` below `base`, component by component; none when it is not below it.
std::optional<std::filesystem::path> time_log_relative_path(const std::filesystem::path& path,
                                                            const std::filesystem::path& base);

// For the note at `relative` below the source folder: the folder under `parsed_dir` that holds
// its data file (the last extension dropped), and the label stored as its source path
// ("time-logs/" and the relative path).
std::filesystem::path time_log_output_dir(const std::filesystem::path& parsed_dir,
                                          const std::filesystem::path& relative);
std::string time_log_source_label(const std::filesystem::path& relative);

// Builds the data file of every note below `source_dir`, in path order. The notes that need a
// parse are built on every core this process may use (one thread per core, each with a parser
// of its own, made when its first note needs it; a few notes each at least, and every thread
// started builds one); the threads are counted and logged, the outcomes logged and listed in
// path order. A missing source folder
// is an empty batch. A note that fails is listed in the summary's errors and the batch goes on;
// the call itself fails with "Failed to create JsTimeParser", a listing error or "Failed to
// compute relative path". Logs each note's outcome. When the source folder is "time-logs", the
// service's and the editor plug-in's data files of logs that are no longer there (deleted, or
// reached only through a folder link) are removed; breadcrumb data files are never touched.
Result<TimeLogBatchSummary> parse_time_log_source_file(const std::filesystem::path& source_dir,
                                                       const std::filesystem::path& parsed_dir, double factor,
                                                       bool force);

}  // namespace tavrin::time_logs
