/*
 * Supplies a RoundStarter that ignores its request and fails with kRoundStartUnavailable, so a
 * caller has an object to call and gets an ordinary error Result.
 */
#include "integrations/agents/round_starter.h"

namespace tavrin::integrations::agents {

namespace {

class UnavailableRoundStarter final : public RoundStarter {
 public:
  Result<void> start_round(const RoundRequest&) override { return fail(std::string(kRoundStartUnavailable)); }
};

}  // namespace

std::shared_ptr<RoundStarter> unavailable_round_starter() { return std::make_shared<UnavailableRoundStarter>(); }

}  // namespace tavrin::integrations::agents
