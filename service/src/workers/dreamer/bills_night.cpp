#include "workers/dreamer/bills_night.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "decisions/money_round/bills.h"
#include "decisions/money_round/books_folders.h"
#include "integrations/agents/round_starter.h"
#include "integrations/agents/tmux_program.h"
#include "services/bills_cadence.h"
#include "services/demo_dataset/household_seed.h"
#include "utils/spent_person_oks.h"
#include "workers/dreamer/round_helpers.h"
#include "workers/dreamer/round_trigger.h"

namespace tavrin::workers {

namespace agents = integrations::agents;

namespace {

constexpr std::string_view kLog = "tavrin::workers::dreamer";
constexpr std::string_view kMoneyRound = "money-round";

std::mutex night_mu;
std::optional<timefmt::Date> night_last_started;
// Why the latest night's check did not run, for the log (once per night and reason) and /status.
std::optional<std::string> night_not_run;

void not_run(timefmt::Date today, std::string_view why) {
  std::string text = fmt::format("Bills check for {} did not run: {}", services::bills_date_text(today), why);
  std::lock_guard lock(night_mu);
  if (night_not_run == text) return;
  TV_WARN(kLog, "{}", text);
  night_not_run = std::move(text);
}

void ran_or_not_due() {
  std::lock_guard lock(night_mu);
  night_not_run.reset();
}

bool money_round_live(const BillsNightDeps& deps) {
  auto sessions = deps.list_sessions ? deps.list_sessions() : agents::list_round_tmux_sessions();
  return sessions && cadence_round_live(*sessions, kMoneyRound);
}

}  // namespace

std::optional<std::string> bills_check_not_run() {
  std::lock_guard lock(night_mu);
  return night_not_run;
}

void run_bills_check_night(const std::filesystem::path& vault, const std::string& agent_cli,
                           timefmt::Date today, const BillsNightDeps& deps) {
  const auto bills = read_vault_text(
      vault, decisions::money_books_entry_path(vault, std::nullopt, decisions::BooksEntry::BillsFile));
  if (!bills) return not_run(today, "the books have no readable bills file (Notes/money/bills.md)");
  if (services::demo::vault_is_demo_household(vault))
    return not_run(today, "this vault is the made-up household, where no bill is paid");

  services::BillsCheckState state = services::read_bills_check_file(vault);
  const std::int64_t days = services::read_check_every_days(*bills);
  const auto first = services::decide_bills_check(today, state, services::open_bill_due_dates(*bills), days);
  if (!first) return ran_or_not_due();
  {
    std::lock_guard lock(night_mu);
    if (night_last_started == today) return;
  }
  // A money round that runs already takes tonight's work; nothing is recorded, so a later call
  // of the same night tries again.
  if (money_round_live(deps))
    return not_run(today, "a money round is running; it is tried again while the hour lasts");
  {
    std::lock_guard lock(night_mu);
    night_last_started = today;
  }
  // The OKs' age is told at the end of the night's day, the local date's slack of a day included.
  services::PersonApprovedBills approved =
      services::person_approved_bills(vault, *bills, (timefmt::days_since_epoch(today) + 1) * 86400);
  // The OKs are spent before the round sees them, so that no later night, and no other service on
  // this login, hands them on again; they are taken back when the round does not start.
  std::vector<std::string> handed;
  if (!approved.payable.empty()) {
    std::vector<std::string> stamps;
    for (const services::PayableBill& bill : approved.payable) stamps.push_back(bill.stamp);
    if (auto spent = utils::spend_person_oks(stamps); !spent) {
      TV_WARN(kLog, "Bills check for {}: the OKs could not be recorded as used, so none is paid: {}",
              services::bills_date_text(today), spent.error().to_string());
    } else {
      handed = std::move(*spent);
    }
    const std::size_t before = approved.payable.size();
    std::erase_if(approved.payable, [&handed](const services::PayableBill& bill) {
      return std::find(handed.begin(), handed.end(), bill.stamp) == handed.end();
    });
    approved.spent += before - approved.payable.size();
  }
  const bool act = services::approved_bill_upgrades(first, approved) == services::BillsCheck::Act;
  std::string unpaid;
  if (approved.unstamped > 0)
    unpaid += fmt::format("; {} approved without the person's stamp, not paid", approved.unstamped);
  if (approved.spent > 0)
    unpaid += fmt::format("; {} approved with an OK already used, not paid again", approved.spent);
  if (approved.expired > 0)
    unpaid += fmt::format("; {} approved with an OK older than {} days, not paid until it is given again",
                          approved.expired, decisions::kPersonOkStandsDays);
  TV_INFO(kLog, "Bills check for {}: {} (acting every {} days){}", services::bills_date_text(today),
          act ? "Act" : "Look", days, unpaid);
  agents::RoundRequest request;
  request.cadence = std::string(kMoneyRound);
  request.brief =
      act ? services::bills_act_text(today, days, approved.payable) : services::bills_look_text(today);
  request.agent_cli = agent_cli;
  auto starter = deps.starter ? deps.starter : dreamer_round_starter(vault);
  if (auto started = starter->start_round(request); !started) {
    not_run(today, "the round could not start: " + started.error().to_string());
    if (auto back = utils::return_person_oks(handed); !back)
      TV_WARN(kLog, "Bills check for {}: the OKs of the round that did not start stay used: {}",
              services::bills_date_text(today), back.error().to_string());
    return;
  }
  ran_or_not_due();
  if (act || !state.last_act) state.last_act = today;
  state.last_look = today;
  if (auto w = services::write_bills_check_file(vault, state); !w)
    TV_WARN(kLog, "Bills check: could not record tonight's check: {}", w.error().to_string());
}

}  // namespace tavrin::workers
