// The hourly utility round: about once an hour, when the person has let agents work in the
// vault, one unattended Claude Code round with the utility brief. The cron does not wait for a
// round to end; the next starts an hour after the last successful start, whether or not the
// previous one has finished.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "base/error.h"
#include "time/civil.h"
#include "workers/manager.h"

namespace boost::asio {
class io_context;
}

namespace tavrin::workers {

// Starts a round (program, kind, brief, vault) and answers its session name.
using UtilityRoundStart = std::function<Result<std::string>(
    const std::string&, const std::string&, const std::string&, const std::filesystem::path&)>;

struct UtilityCronInputs {
  std::filesystem::path vault;
  std::string claude_program;
  std::chrono::seconds min_interval{3600};  // from the start of the last successful run
  bool enabled = true;
  WorkerEventFn emit;
  std::chrono::milliseconds tick{60'000};
  // The wall clock the brief, the log's hour and the session name read; empty: the system's.
  std::function<timefmt::Instant()> clock;
  // Empty: the service's round launch.
  UtilityRoundStart start_round;
};

// One attempt, blocking: the consent gate, the brief, "utility-cron-started", the round start
// and "utility-cron-spawned". True when a round started; a refusal or a failed start is logged
// ("Utility cron run failed: …") and gives false.
bool utility_cron_pass(const UtilityCronInputs& inputs);

// The loop: a tick at once and then every `tick`; never returns.
boost::asio::awaitable<void> run_utility_cron(UtilityCronInputs inputs);

// The manager's "utility_claude_cron": 3600 s, enabled. A test of the running service shortens
// the tick with QUOBEL_UTILITY_CRON_TICK_MS (1 to 60000) and the interval with
// QUOBEL_UTILITY_CRON_INTERVAL_SECONDS (0 to 3600); other values are ignored.
WorkerHandle start_utility_cron(boost::asio::io_context& io, const WorkerContext& context);

}  // namespace tavrin::workers
