// The time-log source watcher: keeps the data files below "parsed-time-logs" current while the
// user edits the notes below "time-logs", without the editor. It parses every note once when it
// starts, then rebuilds each changed note once it has been quiet for a while. It publishes no
// events; the parsed time-log watcher sees the data files change.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <vector>

#include "base/error.h"
#include "utils/async/path_channel.h"
#include "workers/manager.h"

namespace boost::asio {
class io_context;
}

namespace tavrin::workers {

struct SourceWatchTimes {
  std::chrono::steady_clock::duration quiet = std::chrono::seconds(2);        // after a note's last change
  std::chrono::steady_clock::duration tick = std::chrono::milliseconds(200);  // without any change
};

// Rebuilds the data files of `notes` (paths below `source_dir`; others are skipped) with one
// parser, leaving unchanged notes alone. Logs each outcome; a note that fails is logged and the
// pass goes on; a parser that cannot be made ends the pass. Blocking.
void time_logs_source_pass(const std::vector<std::filesystem::path>& notes,
                           const std::filesystem::path& source_dir, const std::filesystem::path& parsed_dir,
                           double factor);

// The watching thread's body: watches `source_dir` and relays each reported path from `inbox`
// to `out` (waiting while it is full; a path it cannot hand over is dropped). Returns once
// `inbox` is closed, or at once when the folder cannot be watched (logged).
void watch_time_logs_source(const std::filesystem::path& source_dir, utils::PathChannel& inbox,
                            utils::PathChannel& out);

// The worker. Ends with success at once when "time-logs" is missing, with the full parse's
// error when that fails, and with success when its watching thread has ended (after rebuilding
// the notes still waiting); otherwise it runs until it is dropped, which stops and joins its
// thread. The index rows of data files the initial parse removed go too, when `index` is given.
boost::asio::awaitable<Result<>> run_time_logs_source_watcher(std::filesystem::path notes_dir,
                                                              WorkerEventFn emit, double factor,
                                                              SourceWatchTimes times = {},
                                                              RegistryIndexSlotHandle index = {});

// The worker manager's start of "time_logs_source_watcher": the context's notes folder, with the
// reporting factor of the editor plug-in's settings.
WorkerHandle start_time_logs_source_watcher(boost::asio::io_context& io, const WorkerContext& context);

}  // namespace tavrin::workers
