#include "workers/dreamer/money_block.h"

#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "base/log.h"
#include "decisions/money_round/books_folders.h"
#include "integrations/agents/round_starter.h"
#include "integrations/agents/tmux_program.h"
#include "models/app_config.h"
#include "services/config_service.h"
#include "services/demo_dataset/household_seed.h"
#include "services/favour_ask/favours_file.h"
#include "services/period_close/books_sets.h"
#include "workers/dreamer/round_helpers.h"
#include "workers/dreamer/round_trigger.h"

namespace tavrin::workers {

namespace fs = std::filesystem;
namespace agents = integrations::agents;

namespace {

constexpr std::string_view kLog = "tavrin::workers::dreamer_cron";
constexpr auto kOpenAskThrottle = std::chrono::seconds(300);

// The last (period, decision name) logged by either block, so a tick repeating it stays quiet.
std::mutex favour_memo_mu;
std::optional<std::pair<std::string, std::string>> favour_memo;

// When the open-ask check last started (or tried to start) a round.
std::mutex open_ask_mu;
std::optional<std::chrono::steady_clock::time_point> open_ask_started;

enum class CloseBlock { money, map };

std::string_view block_label(CloseBlock block) {
  return block == CloseBlock::money ? "Money" : "Map";
}

void log_decision_when_changed(CloseBlock block, const std::string& period, FavourAskDecision decision) {
  std::pair<std::string, std::string> pair{period, std::string(favour_ask_decision_name(decision))};
  {
    std::lock_guard lock(favour_memo_mu);
    if (favour_memo == pair) return;
    favour_memo = pair;
  }
  TV_INFO(kLog, "{} favour ask for {}: {}", block_label(block), period, pair.second);
}

std::shared_ptr<agents::RoundStarter> starter_for(const fs::path& vault, const MoneyBlockDeps& deps) {
  return deps.starter ? deps.starter : dreamer_round_starter(vault);
}

Result<std::vector<std::string>> list_sessions(const MoneyBlockDeps& deps) {
  return deps.favour.list_sessions ? deps.favour.list_sessions() : agents::list_round_tmux_sessions();
}

void after_close_check(CloseBlock block, const fs::path& vault, const std::string& agent_cli,
                       const MoneyBlockDeps& deps) {
  const auto period =
      block == CloseBlock::money ? pending_money_favour_period(vault) : pending_map_favour_period(vault);
  if (!period) return;
  const auto config = services::load_app_config();
  if (!config) return;
  const FavourAskDecision decision = favour_ask_decision(*config, vault, *period, false, deps.favour);
  log_decision_when_changed(block, *period, decision);
  if (decision != FavourAskDecision::ask) return;

  const services::Facts facts =
      block == CloseBlock::money ? money_close_facts(vault, *period) : map_close_facts(vault);
  // An ask that is not in the ledger would be asked again at the next tick; a ledger that does
  // not read is left alone rather than rewritten without the person's asks.
  if (auto recorded = services::record_favour_ask(vault, *period, std::nullopt, facts); !recorded) {
    TV_WARN(kLog, "{} favour ask for {}: could not record it: {}", block_label(block), *period,
            recorded.error().to_string());
    return;
  }
  agents::RoundRequest request;
  request.cadence = "after-close";
  request.period = *period;
  request.brief = after_close_brief(vault, *period, deps.favour.edition);
  request.agent_cli = agent_cli;
  // The ledger entry stays after a failed start, so the period is not asked about again.
  if (auto started = starter_for(vault, deps)->start_round(request); !started)
    TV_WARN(kLog, "{} favour ask for {}: could not spawn the session: {}", block_label(block), *period,
            started.error().to_string());
}

bool books_have_open_ask(const fs::path& vault, const std::optional<std::string>& books,
                         timefmt::Instant now) {
  std::error_code ec;
  for (fs::directory_iterator
           it(decisions::money_books_entry_path(vault, books, decisions::BooksEntry::Asks), ec),
       end;
       !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".md") continue;
    if (const auto ask = read_vault_text(vault, it->path()); ask && card_open_over_a_minute(*ask, now))
      return true;
  }
  return false;
}

bool any_open_ask(const fs::path& vault, timefmt::Instant now) {
  if (books_have_open_ask(vault, std::nullopt, now)) return true;
  for (const auto& set : services::period_close::list_books_set_names(vault, true))
    if (books_have_open_ask(vault, set.slug, now)) return true;
  return false;
}

void open_ask_check(const fs::path& vault, const std::string& agent_cli, const MoneyBlockDeps& deps) {
  if (!any_open_ask(vault, deps.now ? deps.now() : timefmt::now())) return;
  // A live money round will find the ask itself; a listing that fails says nothing of one.
  if (const auto sessions = list_sessions(deps); sessions && cadence_round_live(*sessions, "money-round"))
    return;
  {
    const auto now = deps.monotonic ? deps.monotonic() : std::chrono::steady_clock::now();
    std::lock_guard lock(open_ask_mu);
    // Set before the start, so a start that fails waits its 300 seconds too.
    if (open_ask_started && now - *open_ask_started < kOpenAskThrottle) return;
    open_ask_started = now;
  }
  TV_INFO(kLog, "An ask in a set's asks/ is still open with no round running \xE2\x80\x94 starting one");
  agents::RoundRequest request;
  request.cadence = "money-round";
  request.agent_cli = agent_cli;
  if (auto started = starter_for(vault, deps)->start_round(request); !started)
    TV_WARN(kLog, "Could not start a round for an open ask: {}", started.error().to_string());
}

}  // namespace

void money_block_check(const fs::path& vault, const std::string& agent_cli, const MoneyBlockDeps& deps) {
  // The made-up household starts no round, so it must not gain a ledger entry for one either.
  if (services::demo::vault_is_demo_household(vault)) return;
  after_close_check(CloseBlock::money, vault, agent_cli, deps);
  open_ask_check(vault, agent_cli, deps);
}

void map_block_check(const fs::path& vault, const std::string& agent_cli, const MoneyBlockDeps& deps) {
  if (services::demo::vault_is_demo_household(vault)) return;
  after_close_check(CloseBlock::map, vault, agent_cli, deps);
}

}  // namespace tavrin::workers
