/*
 * Starts the nightly bills round when the due dates and the recorded state call for one. The cheap
 * reasons to stop come first: no bills text, the demo household, no decision, a night already
 * taken, or a money round that is live. Bills a person approved can then turn a look into an act,
 * which selects the brief given to the round. The state file is written only after the round has
 * started.
 */
#include "workers/dreamer/bills_night.h"

#include <mutex>

#include "base/log.h"
#include "decisions/money_round/books_folders.h"
#include "integrations/agents/round_starter.h"
#include "integrations/agents/tmux_program.h"
#include "services/bills_cadence.h"
#include "services/demo_dataset/household_seed.h"
#include "workers/dreamer/round_helpers.h"
#include "workers/dreamer/round_trigger.h"

namespace tavrin::workers {

namespace agents = integrations::agents;

namespace {

constexpr std::string_view kLog = "tavrin::workers::dreamer";
constexpr std::string_view kMoneyRound = "money-round";

// Guards night_last_started, which lives only as long as the process; across restarts the state
// file is what remains.
std::mutex night_mu;
std::optional<timefmt::Date> night_last_started;

bool money_round_live(const BillsNightDeps& deps) {
  auto sessions = deps.list_sessions ? deps.list_sessions() : agents::list_round_tmux_sessions();
  // If the sessions cannot be listed, no round counts as live and the check goes on.
  return sessions && cadence_round_live(*sessions, kMoneyRound);
}

}  // namespace

void run_bills_check_night(const std::filesystem::path& vault, const std::string& agent_cli,
                           timefmt::Date today, const BillsNightDeps& deps) {
  const auto bills = read_vault_text(
      vault, decisions::money_books_entry_path(vault, std::nullopt, decisions::BooksEntry::BillsFile));
  if (!bills) return;
  if (services::demo::vault_is_demo_household(vault)) return;

  services::BillsCheckState state = services::read_bills_check_file(vault);
  const std::int64_t days = services::read_check_every_days(*bills);
  const auto first = services::decide_bills_check(today, state, services::open_bill_due_dates(*bills), days);
  if (!first) return;
  {
    std::lock_guard lock(night_mu);
    if (night_last_started == today) return;
  }
  // A money round that runs already takes tonight's work; nothing is recorded, so a later call
  // of the same night tries again.
  if (money_round_live(deps)) return;
  {
    std::lock_guard lock(night_mu);
    // Set before the start is attempted, so a start that fails below is not tried again for this
    // date by this process.
    night_last_started = today;
  }
  const services::PersonApprovedBills approved = services::person_approved_bills(vault, *bills);
  // Any result other than Act is handled as a look.
  const bool act = services::approved_bill_upgrades(first, approved) == services::BillsCheck::Act;
  if (approved.unstamped == 0)
    TV_INFO(kLog, "Bills check for {}: {} (acting every {} days)", services::bills_date_text(today),
            act ? "Act" : "Look", days);
  else
    TV_INFO(kLog,
            "Bills check for {}: {} (acting every {} days); {} approved without the person's stamp, not paid",
            services::bills_date_text(today), act ? "Act" : "Look", days, approved.unstamped);
  agents::RoundRequest request;
  request.cadence = std::string(kMoneyRound);
  request.brief =
      act ? services::bills_act_text(today, days, approved.payable) : services::bills_look_text(today);
  request.agent_cli = agent_cli;
  auto starter = deps.starter ? deps.starter : dreamer_round_starter(vault);
  if (auto started = starter->start_round(request); !started) {
    TV_WARN(kLog, "Bills check for {}: could not start the round: {}", services::bills_date_text(today),
            started.error().to_string());
    // Leaves the state file as it was, so a round that did not start is not recorded as a look or
    // an act.
    return;
  }
  // A look moves last_act only when none is recorded yet. With last_act on 1 March, a look on 3
  // March keeps it and sets last_look to 3 March; an act sets both.
  if (act || !state.last_act) state.last_act = today;
  state.last_look = today;
  // The round is already running, so a failed write is only logged; night_last_started still stops
  // a second start tonight in this process.
  if (auto w = services::write_bills_check_file(vault, state); !w)
    TV_WARN(kLog, "Bills check: could not record tonight's check: {}", w.error().to_string());
}

}  // namespace tavrin::workers
