// The time-log data file: `data.json` in a folder of its own under "parsed-time-logs", holding
// the entries of one log's parse and a metadata block saying which text was parsed (its source
// hash), with which outcome, when, from where and with which reporting factor.
//
// The file is one object, two-space indented, no line break after the closing brace:
//   {"metadata": {"sourceHash", "parseStatus", "timestamp", "sourcePath", "reportingFactor"},
//    "entries": [ the parse result's entries, keys in byte order, client/project null when
//                 absent, hours as "2.0", ts an integer ]}
// The editor plug-in writes the same file for the same log with the same hash, so either writer
// skips a log the other has already parsed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "utils/time_logs/js_time_parser.h"

namespace tavrin::utils {
class StagedWrites;
}

namespace tavrin::time_logs {

// The file was written.
struct TimeLogFileParsed {
  std::optional<double> previous_minutes;  // of the replaced file, when it read as JSON with entries
  std::string source_path;                 // the caller's label, as stored
  std::string parse_status;
  double minutes = 0;                 // of the new file
  std::vector<std::string> problems;  // why the parse was not clean (parse_problem_texts)
  friend bool operator==(const TimeLogFileParsed&, const TimeLogFileParsed&) = default;
};
// The file already holds the parse of this exact text; nothing was written.
struct TimeLogFileUnchanged {
  friend bool operator==(const TimeLogFileUnchanged&, const TimeLogFileUnchanged&) = default;
};
using TimeLogFileOutcome = std::variant<TimeLogFileParsed, TimeLogFileUnchanged>;

// Writes `output_dir`/data.json for the log at `source` (or leaves it when its stored hash is
// the text's and `force` is off). The factor stored is the log's frontmatter `reporting_factor`
// when it names a finite number, else `default_factor`. The file is replaced atomically. Errors,
// each over its cause: "Failed to read source file: {path}", "Failed to parse: {path}", "Failed
// to create output dir: {dir}", "Failed to write: {file}". Nothing is written before the output
// folder is made, so the old file survives every failure.
Result<TimeLogFileOutcome> build_time_log_data_file(const std::filesystem::path& source,
                                                    const std::filesystem::path& output_dir,
                                                    std::string_view source_label, double default_factor,
                                                    JsTimeParser& parser, bool force);
// The same with a parser made only when the log must be parsed; its creation failing gives
// "Failed to create JsTimeParser" over the cause. With `staged`, the new file is staged there
// (a batch makes its files durable together) and is in place only once the caller commits it.
Result<TimeLogFileOutcome> build_time_log_data_file(const std::filesystem::path& source,
                                                    const std::filesystem::path& output_dir,
                                                    std::string_view source_label, double default_factor,
                                                    LazyJsTimeParser& parser, bool force,
                                                    utils::StagedWrites* staged = nullptr);

// The frontmatter's first `reporting_factor:` line, when it reads as a finite decimal number;
// else `fallback`.
double frontmatter_reporting_factor(std::string_view text, double fallback);

// Tracked minutes of a sum of exact hours: hours * 60, rounded to two decimals (halves away
// from zero).
double tracked_minutes(double hours);

}  // namespace tavrin::time_logs
