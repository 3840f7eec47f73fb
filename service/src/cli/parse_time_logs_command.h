// `parse-time-logs`: parses every time-log note of a vault once, outside the service, and
// prints to standard error what changed (tracked minutes before and after per log, totals, logs
// that did not parse cleanly, errors). Failing logs do not fail the command.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <string>

#include "base/error.h"
#include "cli/cli.h"
#include "utils/time_logs/time_log_batch.h"

namespace tavrin::cli {

// The folder holding the notes: `--path`/Notes when given, else the configured notes folder.
// Fails with "Failed to load config" over the cause, or "No Tavrin folder configured. Run the
// app first to set up." when neither a Tavrin folder nor a vault is configured.
Result<std::filesystem::path> parse_time_logs_root(const ParseTimeLogs& cmd);

// The lines printed after the parse: the table of changed logs, totals, warned logs, errors.
std::string parse_time_logs_report(const time_logs::TimeLogBatchSummary& summary);

// The command body. The parse runs on the blocking pool.
boost::asio::awaitable<Result<>> run_parse_time_logs(const ParseTimeLogs& cmd);

}  // namespace tavrin::cli
