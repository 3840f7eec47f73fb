// The `daemon` command's watch loop: once a tick (a minute) it catches the registry index up
// with changed notes, every few ticks it refreshes the entities derived from the index, and at
// every tick it checks the shutting-down flag. Nothing that fails inside ends the loop.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "base/error.h"
#include "daemon/state.h"

namespace tavrin::daemon {

struct WatchLoopInputs {
  std::shared_ptr<daemon::DaemonState> state;
  // Removes the port file if it still names this service's port; called once at stop.
  std::function<void()> remove_port_file;
  std::chrono::steady_clock::duration period = std::chrono::seconds(60);
  // Task handles of the start-up, let go of at stop.
  std::vector<std::shared_ptr<void>> handles;
  // Told the number of each tick whose work is done, so a watcher can wait for ticks rather than
  // for the clock. Nothing when empty.
  std::function<void(std::uint64_t tick)> after_tick{};
  // The start-up has just caught the index up with the vault (or built it): the first tick skips
  // its catch-up, so a start walks every note once rather than twice.
  bool index_caught_up = false;
};

// Returns success once it sees the shutting-down flag at a tick, after removing the port file.
boost::asio::awaitable<Result<>> run_watch_loop(WatchLoopInputs in);

// Whether tick `tick` (counted from 1) refreshes the entities: every 60th tick, and every 5th
// while a re-index since the last refresh is pending.
bool entity_refresh_due(std::uint64_t tick, bool changes_pending);

}  // namespace tavrin::daemon
