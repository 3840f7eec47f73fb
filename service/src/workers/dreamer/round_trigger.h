// Starting a round of a cadence: the one entry every caller goes through (the cron's checks,
// the wake-ups pass, the trigger route, the questions watcher). It refuses the demo household
// and unknown cadences, adopts a live round of the same cadence, period and map instead of
// starting a second one, asks the consent gate, builds the run brief and launches the session,
// announcing it on the event bus ("dreamer-started", then "dreamer-spawned").
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "workers/dreamer/dreamer_cadence.h"

namespace tavrin::integrations::agents {
class RoundStarter;
}

namespace tavrin::workers {

inline constexpr std::string_view kDemoHouseholdRefusal =
    "this is the made-up demo household: it has no bank, so nothing is run in it";
// The trigger's answer when a matching round is live; the session's name follows it.
inline constexpr std::string_view kAlreadyRunningPrefix = "Already running: ";

struct RoundStartRequest {
  std::filesystem::path vault;
  std::string agent_program;  // callers pass locate_claude_cli_cached's answer
  std::optional<SelectedEra> era;
  std::optional<std::string> brief;   // the caller's extra instructions
  std::optional<std::string> period;  // YYYY-MM, YYYY-Qn or YYYY when it is one
  std::optional<std::string> map;     // the map, or the studio of a studio round
  std::string cadence;                // as the caller names it
};

// The refusal for the made-up demo household; none for any other vault.
std::optional<Error> demo_household_refusal_text(const std::filesystem::path& vault);

// The first live round session of this vault for the cadence, the map (both absent or equal)
// and, when both name one, the period. A listing that fails counts as none.
std::optional<std::string> find_running_round_session(std::string_view cadence,
                                                      const std::optional<std::string>& period,
                                                      const std::optional<std::string>& map);

// The session base name: "dreamer-<wire name>", "-<period>" for a period (trimmed), "--<map>"
// for a kebab-slug map.
std::string round_session_base_name(DreamerCadence cadence, const std::optional<std::string>& period,
                                    const std::optional<std::string>& map);

// "Already running: <session>" or "Dreamer session spawned (cadence=<Variant>)"; an error
// when the round may not or could not start. Blocking.
Result<std::string> trigger_dreamer_round(const RoundStartRequest& request);

// What a start did: the session it launched, or the live one it found under the launch lock
// (a round another caller started between the trigger's look and the launch).
struct SpawnedRound {
  std::string session;
  bool adopted = false;
};

// The start itself, once the cadence is known and no matching round was seen. Blocking.
Result<SpawnedRound> spawn_dreamer_cadence_session(const RoundStartRequest& request, DreamerCadence cadence);

// The round starter the service's watchers use: trigger_dreamer_round on the configured vault
// with Claude Code's program.
std::shared_ptr<integrations::agents::RoundStarter> dreamer_round_starter(std::filesystem::path vault);

}  // namespace tavrin::workers
