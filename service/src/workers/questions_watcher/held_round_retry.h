// Starting held agent rounds again when their next try has come: once per pass of the questions
// watcher, the due rounds are taken from the held-round list (which moves their next try back)
// and each is started on its own, without waiting for it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "workers/questions_watcher/answer_delivery.h"

namespace tavrin::integrations::agents {
class HeldRoundList;
}

namespace tavrin::workers {

struct HeldRoundRetryDeps {
  integrations::agents::HeldRoundList* list = nullptr;
  std::shared_ptr<integrations::agents::RoundStarter> starter;
  // False while the engine cannot run rounds at all (Claude Code never signed in).
  std::function<bool()> engine_ready;
  std::function<std::optional<std::string>()> find_agent_cli;
  std::function<void(std::function<void()>)> spawn;
  std::function<WallClock::time_point()> now = [] { return WallClock::now(); };
};

// One retry pass. Takes nothing when no round is due or the engine is not ready; a round whose
// engine program is missing is logged and not started; a start that fails is logged and the
// round stays held for its next try.
void retry_held_rounds(const HeldRoundRetryDeps& deps);

}  // namespace tavrin::workers
