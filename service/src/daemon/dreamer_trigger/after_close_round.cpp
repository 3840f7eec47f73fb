#include "daemon/dreamer_trigger/after_close_round.h"

#include "base/log.h"
#include "utils/async/blocking_bridge.h"
#include "workers/dreamer/favour_asks.h"
#include "workers/dreamer/round_trigger.h"

namespace tavrin::daemon::dreamer_trigger {

namespace {
constexpr std::string_view kLog = "tavrin::daemon::dreamer_trigger";
}  // namespace

boost::asio::awaitable<void> run_after_close_round(std::filesystem::path vault, std::string period,
                                                   std::string agent_program) {
  auto spawn = [&vault, &period, &agent_program]() {
    workers::RoundStartRequest request;
    request.vault = vault;
    request.agent_program = agent_program;
    request.brief = workers::after_close_brief(vault, period);
    // The period names the round's session, so a second ask of it finds this round running.
    request.period = period;
    request.cadence = "after-close";
    return workers::spawn_dreamer_cadence_session(request, workers::DreamerCadence::after_close);
  };
  auto spawned = co_await utils::spawn_blocking_and_wait(std::move(spawn));
  if (!spawned)
    TV_WARN(kLog, "Failed to spawn the after-close session for {}: {}", period, spawned.error().to_string());
}

}  // namespace tavrin::daemon::dreamer_trigger
