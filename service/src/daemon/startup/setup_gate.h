// The setup gate and the deferred start-up. A start that holds (before onboarding is finished,
// or while a vault migration is pending) runs the HTTP server only; post_gate_startup then polls
// the gate every 3 seconds, reading the configuration from disk each time, and as soon as the
// gate clears does what the held start skipped: builds the registry index in full and installs
// it, generates entities and starts the workers. A service that is shutting down ends the task
// at its next poll.
//
// When the start-up sequence calls it: on the migration gate's `hold`, after printing the two
// hold lines; started as a background task with the shared state and never awaited.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "models/app_config.h"
#include "utils/console.h"

namespace tavrin::daemon {
struct DaemonState;
}

namespace tavrin::daemon {

inline constexpr std::chrono::milliseconds kSetupGatePoll{3000};

// The gate is clear when the data folder is set, the v3 migration is recorded, no V4 migration is
// pending and an identity is active.
bool setup_gate_clear(const models::AppConfig& config, bool v4_pending);

// Reads the configuration afresh from disk (defaults when it cannot be read) and answers the
// gate for it; `config` receives what was read. Blocking.
bool poll_setup_gate(models::AppConfig& config);

// The steps that the held start skipped and that other modules own.
struct PostGateSteps {
  // The entity generation run, given the shared state, the registry folder and the active
  // identity. Skipped when empty.
  std::function<boost::asio::awaitable<void>(std::shared_ptr<daemon::DaemonState>, std::filesystem::path,
                                             std::optional<std::string>)>
      generate_entities;
  // Starts the background workers from the configuration, the registry folder and the active
  // identity (empty text when none); returns how many were started. None start when empty.
  std::function<boost::asio::awaitable<std::size_t>(models::AppConfig, std::filesystem::path, std::string,
                                                    std::shared_ptr<daemon::DaemonState>)>
      start_workers;
  std::chrono::milliseconds poll = kSetupGatePoll;
  utils::ConsoleWrite console = utils::stderr_console();
  // Told after each poll whether the gate was clear, so a watcher can wait for a poll rather
  // than for the clock. Nothing when empty.
  std::function<void(bool clear)> on_poll;
};

boost::asio::awaitable<void> post_gate_startup(std::shared_ptr<daemon::DaemonState> state,
                                               PostGateSteps steps);

}  // namespace tavrin::daemon
