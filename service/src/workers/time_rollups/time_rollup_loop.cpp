/*
 * Lists the time-log data files with their times and sizes, and calls the rollup run when that
 * list differs from the one kept at the last successful run. A coroutine repeats this pass on the
 * blocking pool, first at once and then at each tick. It waits for each pass to end before it
 * starts another, so the state in its frame is used by one pass at a time and needs no lock.
 */
#include "workers/time_rollups/time_rollup_loop.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <system_error>

#include "base/log.h"
#include "utils/async/blocking_bridge.h"
#include "workers/periodic_interval.h"

namespace tavrin::workers::time_rollups {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kLog = "tavrin::workers::time_rollup_processor";
// While the idle text stays the same, it is logged again only after ten minutes, not at each
// 30-second pass.
constexpr auto kIdleLogEvery = std::chrono::seconds(600);

// A time that cannot be read, or one before 1970, becomes 0, so such a file still compares equal
// from pass to pass.
std::uint64_t modified_nanos(const fs::path& file) {
  std::error_code ec;
  const auto t = fs::last_write_time(file, ec);
  if (ec) return 0;
  const auto since = std::chrono::file_clock::to_sys(t).time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

std::string relative_text(const fs::path& file, const fs::path& base) {
  // Compares the path texts without touching the disk. A file outside `base` gives an empty path
  // or one starting with "..", and then keeps its full path.
  auto rel = file.lexically_relative(base);
  if (rel.empty() || *rel.begin() == "..") return file.string();
  return rel.string();
}

}  // namespace

std::vector<TimeLogInput> collect_time_log_inputs(const fs::path& parsed_dir) {
  std::vector<TimeLogInput> out;
  std::vector<fs::path> stack{parsed_dir};
  while (!stack.empty()) {
    const fs::path dir = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code t;
      // Does not follow links, so a linked folder is never entered and cannot lead the walk in a
      // circle. A link named data.json is still listed.
      const auto status = it->symlink_status(t);
      if (t) continue;
      const auto name = it->path().filename();
      if (fs::is_directory(status)) {
        if (name != "data") stack.push_back(it->path());
      } else if (name == "data.json") {
        std::error_code s;
        const auto size = it->file_size(s);
        out.push_back({relative_text(it->path(), parsed_dir), modified_nanos(it->path()), s ? 0 : size});
      }
    }
  }
  // Directory order is unspecified; without sorting, the same files could compare as changed.
  std::sort(out.begin(), out.end());
  return out;
}

void time_rollup_pass(const fs::path& notes_dir, TimeRollupLoopState& state, const RunRollupsFn& run,
                      const RollupsWrittenFn& written) {
  TV_DEBUG(kLog, "Time Rollup Processor: Scanning for data.json files...");
  const bool first = std::exchange(state.first_pass, false);
  // Taken before the run, so a file that changes while the run reads it differs from the kept list
  // at the next pass.
  auto inputs = collect_time_log_inputs(notes_dir / "parsed-time-logs");
  if (!first && state.previous && *state.previous == inputs) {
    const auto detail = "unchanged (" + std::to_string(inputs.size()) + " time logs)";
    const auto now = std::chrono::steady_clock::now();
    if (!state.idle_logged_at || detail != state.idle_detail ||
        now - *state.idle_logged_at >= kIdleLogEvery) {
      state.idle_detail = detail;
      state.idle_logged_at = now;
      TV_INFO(kLog, "Time Rollup Processor: {} — nothing to regenerate", detail);
    }
    return;
  }
  auto counts = run(notes_dir);
  if (!counts) {
    TV_ERROR(kLog, "Time Rollup Processor error: {}", counts.error().to_string());
    return;
  }
  // Kept only after success: a failed run leaves the old list, or none, so the next pass tries
  // again.
  state.previous = std::move(inputs);
  if (counts->written != 0) {
    TV_INFO(kLog, "Time Rollup Processor: wrote {} of {} rollup files ({} unchanged)", counts->written,
            counts->written + counts->unchanged, counts->unchanged);
    if (written) written(counts->written);
  } else if (first) {
    TV_INFO(kLog, "Time Rollup Processor: {} rollup files verified, all current", counts->unchanged);
  } else {
    TV_DEBUG(kLog, "Time Rollup Processor: inputs changed, {} rollup files unchanged", counts->unchanged);
  }
}

boost::asio::awaitable<void> run_time_rollup_processor(fs::path notes_dir, WorkerEventFn emit) {
  TV_INFO(kLog, "Starting Time Rollup Processor...");
  TimeRollupLoopState state;
  const RunRollupsFn run = [](const fs::path& notes) { return run_time_rollups_blocking(notes); };
  const RollupsWrittenFn written = [&emit](std::uint64_t n) {
    if (emit) emit("time-rollups-updated", nlohmann::json(n));
  };
  PeriodicInterval interval(std::chrono::seconds(30));
  bool first = true;
  while (true) {
    if (!std::exchange(first, false)) co_await interval.tick();
    // The job may refer to the coroutine's locals because the frame stays suspended until the job
    // is done. Failed runs are logged inside the pass, so an error below comes from the bridge.
    auto job = [&]() -> Result<> {
      time_rollup_pass(notes_dir, state, run, written);
      return {};
    };
    auto done = co_await utils::spawn_blocking_and_wait(std::move(job));
    if (!done) TV_ERROR(kLog, "Time Rollup Processor error: {}", done.error().to_string());
  }
}

WorkerHandle start_time_rollup_processor(boost::asio::io_context& io, const WorkerContext& c) {
  return spawn_worker_task(io, run_time_rollup_processor(c.notes_dir, c.emit));
}

}  // namespace tavrin::workers::time_rollups
