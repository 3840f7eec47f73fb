// The rollup watcher and rollup processor workers: loop shells that run a pass at start and
// then on their interval, log its outcome and never stop on a failed pass.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>

#include "workers/manager.h"

namespace boost::asio {
class io_context;
}

namespace tavrin::workers {

// A pass every 300 seconds (two back to back at start). It publishes nothing itself.
boost::asio::awaitable<void> run_rollup_watcher(std::filesystem::path registry_dir,
                                                std::filesystem::path notes_dir);
// At most one pending note per pass, a pass every 10 seconds (two back to back at start).
boost::asio::awaitable<void> run_rollup_processor(std::filesystem::path registry_dir,
                                                  std::filesystem::path notes_dir, WorkerEventFn emit);

WorkerHandle start_rollup_watcher(boost::asio::io_context& io, const WorkerContext& context);
WorkerHandle start_rollup_processor(boost::asio::io_context& io, const WorkerContext& context);

}  // namespace tavrin::workers
