// The checks the dreamer cron makes on every tick that can start a round without a schedule:
// a period just accounted for and not yet asked about starts its `after-close` round, and an
// ask the person left open in a set's asks/ folder with no money round running starts one.
// Every outcome ends as a log line. Two process-wide values keep the ticks quiet: the last
// logged favour-ask decision, and the time the open-ask check last started a round (it starts
// at most one every 300 seconds). Blocking; the cron runs one check at a time.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "time/civil.h"
#include "workers/dreamer/favour_asks.h"

namespace tavrin::integrations::agents {
class RoundStarter;
}

namespace tavrin::workers {

// What the checks use of the world; the defaults are the service's own.
struct MoneyBlockDeps {
  // The edition and the round listing of the favour-ask decision; the open-ask check lists
  // through the same function.
  FavourAskEnv favour;
  // Null: the dreamer's trigger on the vault.
  std::shared_ptr<integrations::agents::RoundStarter> starter;
  // Empty: the system clock (an ask's age) and the steady clock (the open-ask throttle).
  std::function<timefmt::Instant()> now;
  std::function<std::chrono::steady_clock::time_point()> monotonic;
};

// The money after-close check, then the open-ask check. `agent_cli` is the agent program the
// cron was started with; each round start looks it up again when it is gone.
void money_block_check(const std::filesystem::path& vault, const std::string& agent_cli,
                       const MoneyBlockDeps& deps = {});

// The growth maps' after-close check, for the editions that keep maps; this edition's cron
// never calls it.
void map_block_check(const std::filesystem::path& vault, const std::string& agent_cli,
                     const MoneyBlockDeps& deps = {});

}  // namespace tavrin::workers
