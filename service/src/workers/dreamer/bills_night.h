// The nightly bills check of the main books: decides whether tonight's money round looks or
// acts, starts it with the night's instructions, and records the night in "bills-check.json"
// once the round really started. At most one bills round per night per process. A night acts
// for a bill only when the person approved it in the app (services::person_approved_bills), and
// only once: the OKs handed to a round are recorded as spent (utils/spent_person_oks.h).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "time/civil.h"
#include "workers/dreamer/favour_asks.h"

namespace tavrin::integrations::agents {
class RoundStarter;
}

namespace tavrin::workers {

// What the check uses of the world; the defaults are the service's own.
struct BillsNightDeps {
  // Null: the dreamer's trigger on the vault.
  std::shared_ptr<integrations::agents::RoundStarter> starter;
  // Empty: this vault's rounds on the service's multiplexer.
  RoundSessionListing list_sessions;
};

// One call of the night `today`, with `agent_cli` the agent program the cron was started with
// (each start looks it up again when it is gone). Does nothing without a readable bills.md, in
// the made-up demo household, when the decision is none, when this process already started
// tonight's round, or while a money round runs (then a later call may still start it); a
// listing of the rounds that fails counts as none running. Blocking.
// A night that does not run (no readable bills file, the made-up household, a money round
// running, a round that cannot start) says why in the log, once per night and reason, and in
// bills_check_not_run until a later night runs.
void run_bills_check_night(const std::filesystem::path& vault, const std::string& agent_cli,
                           timefmt::Date today, const BillsNightDeps& deps = {});

// "Bills check for {date} did not run: {why}" of the latest night that did not run; none once a
// night ran or had nothing due.
std::optional<std::string> bills_check_not_run();

}  // namespace tavrin::workers
