// The time rollup worker: every 30 seconds it compares the time-log data files with those of
// its last good run and rebuilds the time-tracking rollups only when they changed.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "workers/manager.h"
#include "workers/time_rollups/time_rollups.h"

namespace boost::asio {
class io_context;
}

namespace tavrin::workers::time_rollups {

struct TimeLogInput {
  std::string path;            // below the parsed-time-logs folder
  std::uint64_t modified = 0;  // nanoseconds since 1970; 0 when unknown
  std::uint64_t size = 0;
  auto operator<=>(const TimeLogInput&) const = default;
};

// Every "data.json" below `parsed_dir`, outside folders named "data", sorted. Unreadable
// folders are skipped; a missing folder gives none.
std::vector<TimeLogInput> collect_time_log_inputs(const std::filesystem::path& parsed_dir);

// What the worker keeps between passes.
struct TimeRollupLoopState {
  std::optional<std::vector<TimeLogInput>> previous;
  bool first_pass = true;
  std::string idle_detail;  // the last idle line written, and when
  std::optional<std::chrono::steady_clock::time_point> idle_logged_at;
};

using RunRollupsFn = std::function<Result<RollupCounts>(const std::filesystem::path& notes_dir)>;
using RollupsWrittenFn = std::function<void(std::uint64_t written)>;

// One pass, blocking: builds the rollups unless the inputs are unchanged, publishing through
// `written` when files were written.
void time_rollup_pass(const std::filesystem::path& notes_dir, TimeRollupLoopState& state,
                      const RunRollupsFn& run, const RollupsWrittenFn& written);

boost::asio::awaitable<void> run_time_rollup_processor(std::filesystem::path notes_dir, WorkerEventFn emit);

WorkerHandle start_time_rollup_processor(boost::asio::io_context& io, const WorkerContext& context);

}  // namespace tavrin::workers::time_rollups
