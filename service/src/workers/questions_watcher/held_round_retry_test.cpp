/*
 * Walks one saved list of held rounds through three calls of retry_held_rounds: engine not ready,
 * first round due, second round due with no CLI to be found. The starter, engine state, CLI
 * lookup, job spawning and clock are all supplied through HeldRoundRetryDeps. The calls build on
 * each other, since the list keeps its attempts and next times between them.
 */
#include "workers/questions_watcher/held_round_retry.h"

#include <gtest/gtest.h>

#include "integrations/agents/held_rounds.h"
#include "integrations/agents/recording_round_starter.h"
#include "testing/log_lines.h"
#include "testing/temp_dir.h"

namespace tavrin::workers {
namespace {

namespace agents = integrations::agents;

// Unix seconds; "weekly" falls due at this moment and "monthly" 500 seconds later.
constexpr std::int64_t kHeldAt = 1'767'261'600;

TEST(HeldRoundRetry, StartsDueRoundsWhenTheEngineCanRun) {
  testing::TempDir dir;
  const auto file = dir.path() / "held-rounds.json";
  agents::save_held_rounds(file,
                           {{"weekly", std::nullopt, "acme", "signed_out", "l", "s", 0, kHeldAt},
                            {"monthly", "2026-01", std::nullopt, "stalled", "l", "s", 0, kHeldAt + 500}});
  agents::HeldRoundList list(file);
  auto starter = std::make_shared<agents::RecordingRoundStarter>();
  starter->failure = "starting an agent round is not available in this build yet";
  bool ready = false, cli = true;
  HeldRoundRetryDeps deps;
  deps.list = &list;
  deps.starter = starter;
  // Captured by reference, as is `cli` below, so changing the local changes what the next call
  // sees.
  deps.engine_ready = [&] { return ready; };
  deps.find_agent_cli = [&]() -> std::optional<std::string> {
    if (!cli) return std::nullopt;
    return "/usr/bin/claude";
  };
  // Runs the job inline, so its effects are there when the call returns.
  deps.spawn = [](std::function<void()> job) { job(); };
  deps.now = [] { return WallClock::time_point(std::chrono::seconds(kHeldAt)); };
  testing::LogLines log("tavrin::workers::questions_watcher");

  retry_held_rounds(deps);  // not signed in: nothing is taken
  EXPECT_EQ(list.snapshot()[0].attempts, 0u);

  ready = true;
  retry_held_rounds(deps);
  ASSERT_EQ(starter->requests.size(), 1u);
  EXPECT_EQ(starter->requests[0],
            (agents::RoundRequest{"weekly", std::nullopt, "acme", std::nullopt, "/usr/bin/claude"}));
  EXPECT_TRUE(log.has("starting held round weekly None Some(\"acme\") again (attempt 1, held since s)"));
  EXPECT_TRUE(
      log.has("held round weekly Some(\"acme\") did not start again: starting an agent round is not "
              "available in this build yet"));
  // Still held, rescheduled.
  EXPECT_EQ(list.snapshot()[0].next_try, kHeldAt + 60);

  cli = false;
  // At +600 both rounds are due, weekly since +60 and monthly since +500. Without a CLI the
  // starter gets no request, yet the attempt is counted.
  deps.now = [] { return WallClock::time_point(std::chrono::seconds(kHeldAt + 600)); };
  retry_held_rounds(deps);
  EXPECT_EQ(starter->requests.size(), 1u);
  EXPECT_TRUE(log.has("held round monthly could not start again: the engine's CLI was not found"));
  EXPECT_EQ(list.snapshot()[1].attempts, 1u);
}

}  // namespace
}  // namespace tavrin::workers
