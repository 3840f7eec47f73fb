// Test helper (tests only): a round starter that starts nothing, keeps every request it was
// given, and answers `failure` as its error while that is set.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "integrations/agents/round_starter.h"

namespace tavrin::integrations::agents {

class RecordingRoundStarter final : public RoundStarter {
 public:
  Result<void> start_round(const RoundRequest& request) override {
    requests.push_back(request);
    if (failure) return fail(*failure);
    return {};
  }
  std::vector<RoundRequest> requests;
  std::optional<std::string> failure;
};

}  // namespace tavrin::integrations::agents
