// Starting an agent round: a cadence's round, optionally for a period and a map or studio, with
// a brief that opens it. An interface, so the code that asks for rounds (answer revival, held
// round retry, the bills night) can be tried without an agent; the service's own starts rounds
// through the dreamer's trigger (workers/dreamer/round_trigger.h).
#pragma once

#include <optional>
#include <string>

#include "base/error.h"

namespace tavrin::integrations::agents {

struct RoundRequest {
  std::string cadence;
  std::optional<std::string> period;
  std::optional<std::string> map;  // the map or studio slug
  std::optional<std::string> brief;
  std::string agent_cli;  // the engine's program
  friend bool operator==(const RoundRequest&, const RoundRequest&) = default;
};

class RoundStarter {
 public:
  virtual ~RoundStarter() = default;
  // Blocking; an error when the round did not start.
  virtual Result<void> start_round(const RoundRequest& request) = 0;
};

}  // namespace tavrin::integrations::agents
