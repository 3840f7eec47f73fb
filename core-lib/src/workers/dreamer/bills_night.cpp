#include "workers/dreamer/bills_night.h"

#include <mutex>

#include "base/log.h"
#include "decisions/money_round/books_folders.h"
#include "integrations/agents/agent_sessions.h"
#include "integrations/agents/round_starter.h"
#include "services/bills_cadence.h"
#include "services/demo_dataset/household_seed.h"
#include "utils/file_io.h"
#include "workers/dreamer/round_helpers.h"

namespace tavrin::workers {

namespace agents = integrations::agents;

namespace {

constexpr std::string_view kLog = "tavrin::workers::dreamer";
constexpr std::string_view kMoneyRound = "money-round";

std::mutex night_mu;
std::optional<timefmt::Date> night_last_started;

}  // namespace

void run_bills_check_night(const std::filesystem::path& vault, timefmt::Date today, const BillsNightDeps& deps) {
  const auto bills_path = decisions::money_books_entry_path(vault, std::nullopt, decisions::BooksEntry::BillsFile);
  auto bills = utils::file_io::read_utf8_text(bills_path);
  if (!bills) return;
  if (services::demo::vault_is_demo_household(vault)) return;

  services::BillsCheckState state = services::read_bills_check_state(vault);
  const std::int64_t days = services::read_check_every_days(*bills);
  const auto decision = services::approved_bill_upgrades(
      services::decide_bills_check(today, state, services::open_bill_due_dates(*bills), days), *bills);
  if (!decision) return;
  {
    std::lock_guard lock(night_mu);
    if (night_last_started == today) return;
  }
  // A money round that runs already takes tonight's work; nothing is recorded, so a later call
  // of the same night tries again. A listing that fails says nothing either way: the same.
  auto sessions = deps.sessions->list_sessions();
  if (!sessions || cadence_round_live(*sessions, kMoneyRound)) return;
  {
    std::lock_guard lock(night_mu);
    night_last_started = today;
  }
  const bool act = *decision == services::BillsCheck::Act;
  TV_INFO(kLog, "Bills check for {}: {} (acting every {} days)", services::bills_date_text(today), act ? "Act" : "Look",
          days);
  agents::RoundRequest request;
  request.cadence = std::string(kMoneyRound);
  request.brief = act ? services::bills_act_text(today, days) : services::bills_look_text(today);
  request.agent_cli = deps.find_agent_cli ? deps.find_agent_cli().value_or("") : "";
  if (auto started = deps.starter->start_round(request); !started) {
    TV_WARN(kLog, "Bills check for {}: could not start the round: {}", services::bills_date_text(today),
            started.error().to_string());
    return;
  }
  if (act || !state.last_act) state.last_act = today;
  state.last_look = today;
  if (auto w = services::write_bills_check_state(vault, state); !w)
    TV_WARN(kLog, "Bills check: could not record tonight's check: {}", w.error().to_string());
}

}  // namespace tavrin::workers
