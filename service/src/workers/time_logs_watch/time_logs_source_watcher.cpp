/*
 * Keeps the parsed data in step with the notes under "time-logs": one full parse at the start,
 * then a pass over those changed notes that have been left alone for a while. A watching thread
 * sends changed paths through a channel to a coroutine on a strand, which holds them in QuietPaths
 * until they are due and hands the parsing to a blocking call. Trouble with one note is logged and
 * the work goes on, while a failed first parse ends the worker with its error.
 */
#include "workers/time_logs_watch/time_logs_source_watcher.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/log.h"
#include "services/timeline_service/reindex.h"
#include "text/number_text.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/file_io.h"
#include "utils/quiet_paths.h"
#include "utils/time_logs/plugin_settings.h"
#include "utils/time_logs/time_log_batch.h"
#include "workers/time_logs_watch/time_logs_watcher.h"
#include "workers/time_logs_watch/watching_thread.h"
#include "workers/worker_task.h"

namespace tavrin::workers {

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using utils::PathChannel;
using utils::QuietPaths;

constexpr std::string_view kLog = "tavrin::workers::time_logs_source_watcher";

// `notes` is taken by value and lives in this coroutine's frame while the blocking work refers to
// it. The two folders are references, so the caller must keep them alive and await this call at
// once, as source_watcher_body does.
asio::awaitable<void> run_pass(std::vector<fs::path> notes, const fs::path& source_dir,
                               const fs::path& parsed_dir, double factor) {
  // A pass that could not run is given up; the notes come back with their next change.
  (void)co_await utils::spawn_blocking_and_wait([&]() -> Result<> {
    time_logs_source_pass(notes, source_dir, parsed_dir, factor);
    return {};
  });
}

// The worker's body; runs on a strand, as the channel's task side needs.
asio::awaitable<Result<>> source_watcher_body(fs::path notes_dir, WorkerEventFn emit, double factor,
                                              SourceWatchTimes times, RegistryIndexSlotHandle index) {
  TV_INFO(kLog, "Starting time logs source watcher...");
  const fs::path source_dir = notes_dir / "time-logs";
  const fs::path parsed_dir = notes_dir / "parsed-time-logs";
  // A missing folder ends the worker with success. Nothing here waits for it to appear, so it
  // takes a later start to pick it up.
  if (!utils::file_io::resolves(source_dir)) {
    TV_INFO(kLog, "Time logs source directory not yet created: {}", source_dir.string());
    TV_INFO(kLog, "Source watcher will exit - directory does not exist yet");
    co_return Result<>{};
  }

  TV_INFO(kLog, "Running initial parse of all time logs...");
  // Picks up what changed while no worker was running. Errors of single files are only counted in
  // the log line below; a failed result ends the worker.
  auto summary = co_await utils::spawn_blocking_and_wait(
      [&] { return time_logs::parse_time_log_source_file(source_dir, parsed_dir, factor, false); });
  if (!summary) co_return fail(std::move(summary.error()));
  TV_INFO(kLog, "Initial parse complete: {} parsed, {} skipped, {} errors out of {} files", summary->parsed,
          summary->skipped, summary->errors.size(), summary->total);
  // The entries of removed data files leave the index (nothing reports a removal to the parsed
  // watcher), and the rollups that counted them are built again.
  if (index) {
    // Named before the await, as g++ 12 destroys a lambda temporary of a co_await expression twice.
    const services::TimeEntryDaysFn reopen = [&notes_dir](const std::set<std::string>& days) {
      // notes_dir belongs to this coroutine's frame and so outlives these calls, each of which is
      // awaited before the next begins.
      reopen_rollups_of_days(notes_dir, days);
    };
    for (const auto& gone : summary->removed)
      co_await services::update_time_entries_and_notify(*index, emit, gone, reopen);
  }

  // Shared, because both this coroutine and the lambda given to the watching thread hold the
  // channel.
  auto changes = std::make_shared<PathChannel>(100);
  // The lambda copies source_dir and the channel pointer, so it does not lean on this coroutine's
  // locals.
  WatchingThread watching(changes, [source_dir, changes](PathChannel& inbox) {
    watch_time_logs_source(source_dir, inbox, *changes);
  });
  QuietPaths pending;
  for (;;) {
    // With nothing pending there is no time limit and the worker sleeps until something arrives.
    // Otherwise it waits one tick at most, so that notes which have become due are noticed even
    // when no further change comes.
    auto got = co_await changes->async_receive(pending.empty() ? std::nullopt : std::optional(times.tick));
    if (got.status == PathChannel::Status::path) {
      // Files with another extension are dropped. The deadline is counted from this change, so a
      // note that is still being saved again and again is not parsed half way.
      if (got.path.extension() == ".md")
        pending.touch(std::move(got.path), QuietPaths::Clock::now() + times.quiet);
      continue;
    }
    if (got.status == PathChannel::Status::idle) {
      // Takes only the notes whose deadline has passed; the call without a time, at the end, takes
      // the rest as well.
      auto due = pending.take_due(QuietPaths::Clock::now());
      // The loop receives nothing while a pass runs; changes that come meanwhile are taken up
      // afterwards.
      if (!due.empty()) co_await run_pass(std::move(due), source_dir, parsed_dir, factor);
      continue;
    }
    // The watching thread has ended: what was waiting is rebuilt, then the worker ends.
    if (auto rest = pending.take_due(); !rest.empty())
      co_await run_pass(std::move(rest), source_dir, parsed_dir, factor);
    co_return Result<>{};
  }
}

}  // namespace

// One parser serves the whole pass. A note that fails is logged and the next one follows; only a
// parser that could not be created stops the pass, since the notes left would need it too.
void time_logs_source_pass(const std::vector<fs::path>& notes, const fs::path& source_dir,
                           const fs::path& parsed_dir, double factor) {
  time_logs::LazyJsTimeParser parser;
  for (const auto& note : notes) {
    // The output folder and the source label both derive from this relative path, so a note
    // without one is skipped.
    auto relative = time_logs::time_log_relative_path(note, source_dir);
    if (!relative) continue;
    auto outcome = time_logs::build_time_log_data_file(
        note, time_logs::time_log_output_dir(parsed_dir, *relative),
        time_logs::time_log_source_label(*relative), factor, parser, false);
    // Looked at before the outcome, because this failure concerns the whole pass and not just the
    // note at hand.
    if (parser.failure()) {
      TV_ERROR(kLog, "Failed to create JsTimeParser: {}", parser.failure()->to_string());
      return;
    }
    if (!outcome) {
      TV_WARN(kLog, "Source watcher: error parsing {}: {}", note.string(), outcome.error().to_string());
      continue;
    }
    // With this case handled, the std::get below can count on TimeLogFileParsed; it would throw on
    // another alternative.
    if (std::holds_alternative<time_logs::TimeLogFileUnchanged>(*outcome)) {
      TV_DEBUG(kLog, "Source watcher: skipped (unchanged) {}", note.string());
      continue;
    }
    const auto& parsed = std::get<time_logs::TimeLogFileParsed>(*outcome);
    TV_INFO(kLog, "Source watcher: parsed {} ({} -> {} tracked min, {})", note.string(),
            parsed.previous_minutes ? text::decimal_text(*parsed.previous_minutes) : std::string("(none)"),
            text::decimal_text(parsed.minutes), parsed.parse_status);
    // A note can be parsed and still have problems; each gets its own warning.
    for (const auto& problem : parsed.problems)
      TV_WARN(kLog, "Source watcher: {} parsed with status {}: {}", note.string(), parsed.parse_status,
              problem);
  }
}

// Blocks the calling thread until `inbox` is closed, which is how the loop is ended. If the watch
// cannot be set up it returns at once, and nothing is sent to `out`.
void watch_time_logs_source(const fs::path& source_dir, PathChannel& inbox, PathChannel& out) {
  auto watch = watch_folder_into(source_dir, inbox, kLog, "Time logs source watcher error");
  if (!watch) return;
  TV_INFO(kLog, "Watching time logs source directory: {}", source_dir.string());
  for (;;) {
    auto got = inbox.receive();
    if (got.status == PathChannel::Status::closed) return;
    (void)out.send(std::move(got.path));  // dropped when the worker has gone
  }
}

// Runs the body on a strand of its own, so its steps never overlap even when several threads run
// the executor. The paths and handles are moved in, and the body owns them until it ends.
asio::awaitable<Result<>> run_time_logs_source_watcher(fs::path notes_dir, WorkerEventFn emit, double factor,
                                                       SourceWatchTimes times,
                                                       RegistryIndexSlotHandle index) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_return co_await asio::co_spawn(
      strand, source_watcher_body(std::move(notes_dir), std::move(emit), factor, times, std::move(index)),
      asio::use_awaitable);
}

WorkerHandle start_time_logs_source_watcher(asio::io_context& io, const WorkerContext& context) {
  // Captures nothing on purpose: the coroutine can go on after this function has returned, when
  // the lambda object and its captures would be gone. What it needs comes in as by-value
  // parameters, which live in the coroutine's frame.
  auto task = [](fs::path notes_dir, WorkerEventFn emit,
                 RegistryIndexSlotHandle index) -> asio::awaitable<void> {
    // Read once per start, so a changed setting counts only from the next start.
    const double factor =
        utils::run_blocking([&] { return time_logs::read_obsidian_reporting_factor(notes_dir); });
    // notes_dir is copied, the handles are moved, and the empty braces give default watch times.
    auto ended =
        co_await run_time_logs_source_watcher(notes_dir, std::move(emit), factor, {}, std::move(index));
    // An error is logged here and goes no further, since the task itself returns nothing.
    if (!ended) TV_ERROR(kLog, "Time logs source watcher failed: {}", ended.error().to_string());
  };
  return spawn_worker_task(io, task(context.notes_dir, context.emit, context.registry_index));
}

}  // namespace tavrin::workers
