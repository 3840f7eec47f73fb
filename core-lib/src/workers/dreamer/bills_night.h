// The nightly bills check of the main books: decides whether tonight's money round looks or
// acts, starts it with the night's instructions, and records the night in "bills-check.json"
// once the round really started. At most one bills round per night per process.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "time/civil.h"

namespace tavrin::integrations::agents {
class AgentSessions;
class RoundStarter;
}  // namespace tavrin::integrations::agents

namespace tavrin::workers {

struct BillsNightDeps {
  std::shared_ptr<integrations::agents::AgentSessions> sessions;
  std::shared_ptr<integrations::agents::RoundStarter> starter;
  // The agent program the round runs; none when it is not installed.
  std::function<std::optional<std::string>()> find_agent_cli;
};

// One call of the night `today`. Does nothing without a readable bills.md, in the made-up demo
// household, when the decision is none, when this process already started tonight's round, or
// while a money round runs (then a later call may still start it). Blocking.
void run_bills_check_night(const std::filesystem::path& vault, timefmt::Date today, const BillsNightDeps& deps);

}  // namespace tavrin::workers
