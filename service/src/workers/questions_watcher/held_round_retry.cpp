/*
 * Takes the held rounds that are due and hands each start to `spawn`, so a failed start is logged
 * from its own task and does not hold up the rest.
 */
#include "workers/questions_watcher/held_round_retry.h"

#include "base/log.h"
#include "codec/debug_text.h"
#include "integrations/agents/held_rounds.h"
#include "integrations/agents/round_starter.h"

namespace tavrin::workers {

namespace agents = integrations::agents;

namespace {
constexpr std::string_view kLog = "tavrin::workers::questions_watcher";
}

void retry_held_rounds(const HeldRoundRetryDeps& deps) {
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(deps.now().time_since_epoch()).count();
  if (!deps.list->any_due(now)) return;
  // Must come before take_due, which moves the next try back: otherwise rounds would lose their
  // turn while the engine cannot run.
  if (deps.engine_ready && !deps.engine_ready()) return;
  for (const agents::HeldRound& round : deps.list->take_due(now)) {
    auto cli = deps.find_agent_cli ? deps.find_agent_cli() : std::nullopt;
    if (!cli) {
      TV_WARN(kLog, "held round {} could not start again: the engine's CLI was not found", round.cadence);
      continue;
    }
    TV_INFO(kLog, "starting held round {} {} {} again (attempt {}, held since {})", round.cadence,
            codec::debug_option(round.period), codec::debug_option(round.map), round.attempts, round.since);
    agents::RoundRequest request{round.cadence, round.period, round.map, std::nullopt, *cli};
    // The task owns copies of the starter pointer and the request, since it may run after this
    // pass and its `deps` are gone.
    deps.spawn([starter = deps.starter, request = std::move(request)] {
      if (auto started = starter->start_round(request); !started)
        TV_WARN(kLog, "held round {} {} did not start again: {}", request.cadence,
                codec::debug_option(request.map), started.error().outermost());
    });
  }
}

}  // namespace tavrin::workers
