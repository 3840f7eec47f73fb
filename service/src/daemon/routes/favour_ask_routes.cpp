#include "daemon/routes/favour_ask_routes.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "codec/json_read.h"
#include "daemon/dreamer_trigger/after_close_round.h"
#include "daemon/routes/period_close_bodies.h"
#include "daemon/server/api_reply.h"
#include "daemon/server/json_body.h"
#include "daemon/server/round_caller.h"
#include "integrations/agents/agent_cli.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/favour_ask/favour_card.h"
#include "services/favour_ask/favours_file.h"
#include "services/period_close/period_close_files.h"
#include "services/round_paths.h"
#include "text/trim.h"
#include "utils/async/blocking_bridge.h"
#include "workers/dreamer/favour_asks.h"

namespace tavrin::daemon::server {
namespace {

namespace fs = std::filesystem;
using boost::asio::awaitable;
using workers::FavourAskDecision;

constexpr std::string_view kLog = "tavrin::daemon::server::favour_ask_routes";

// What the blocking part of an ask settled: the reply, and the round to start after it when an
// agent program was found.
struct FavourAskStep {
  HttpResponse reply;
  fs::path vault;
  std::optional<std::string> agent_program;
};

FavourAskStep answer_only(HttpResponse reply) {
  return FavourAskStep{std::move(reply), {}, std::nullopt};
}

HttpResponse asked_reply(bool asked, std::string_view reason) {
  return api_ok({{"asked", asked}, {"reason", reason}});
}

// Whether the body gave `facts` (as a key, or as the array form's second element); the body was
// read as a FavourAskBody already, so it is JSON.
bool names_facts(std::string_view body) {
  auto value = codec::read_json_text<nlohmann::json>(body, codec::TrailingText::ignore);
  if (!value) return false;
  if (value->is_object()) return value->contains("facts");
  return value->is_array() && value->size() >= 2;
}

// The facts the ledger holds for the period, or the defaults.
services::Facts recorded_facts(const fs::path& vault, std::string_view period) {
  for (const auto& entry : services::load_favours_ledger(vault).asks)
    if (entry.period == period && entry.facts) return *entry.facts;
  return {};
}

// Where a calling round's ledger lies: in its world, its layer over the person's tree; none for
// every other caller, whose ledger is the person's. Why there is none for a round that has no
// layer left.
Result<std::optional<services::RoundWorld>> ledger_world(const std::optional<RoundCaller>& round,
                                                         const fs::path& vault) {
  if (!round) return std::nullopt;
  auto world = round_caller_world(*round, vault);
  if (!world) return fail(std::move(world.error()));
  return std::optional(std::move(*world));
}

// Decides and records under the ledger's lock, so of two asks for one period at once the second
// sees the first one's entry and is refused as already asked. A round's entry goes into its own
// layer: it reaches the person's ledger with its take.
FavourAskStep decide_and_record_ask(const FavourAskBody& body, const std::optional<RoundCaller>& round) {
  auto config = services::load_app_config();
  if (!config) return answer_only(api_error(config.error().to_string()));
  const fs::path vault = models::app_config_vault_dir(*config);
  auto world = ledger_world(round, vault);
  if (!world) return answer_only(api_error(world.error().outermost()));
  const services::FavoursLedgerPlace place = *world
                                                 ? services::FavoursLedgerPlace(vault, **world, round->upper)
                                                 : services::FavoursLedgerPlace(vault);
  {
    const auto held = services::hold_favours_ledger();
    const FavourAskDecision decision = workers::favour_ask_decision(*config, vault, body.period, body.force);
    if (decision != FavourAskDecision::ask) {
      const std::string_view reason = workers::favour_ask_decision_name(decision);
      TV_INFO(kLog, "Favour ask for {} declined: {}", body.period, reason);
      return answer_only(asked_reply(false, reason));
    }
    const std::optional<services::Facts> given =
        body.facts_given ? std::optional<services::Facts>(body.facts) : std::nullopt;
    if (auto recorded = services::record_favour_ask(place, body.period, std::nullopt, given); !recorded)
      return answer_only(api_error(recorded.error().to_string()));
  }
  // The lookup answers none for an error as well: either way no round can be started.
  if (auto program = integrations::agents::find_agent_cli_binary())
    return FavourAskStep{asked_reply(true, "ask"), vault, std::move(*program)};
  // A round's card would skip the card route's rules: it asks its own with its tools.
  if (round)
    return answer_only(
        api_error("no agent engine to ask the person with: the ask is recorded in the "
                  "round's own layer, and no card was filed"));
  // The ask stays recorded when the card cannot be written, so it is not asked again unforced.
  auto card = services::write_favour_question_card(
      vault, body.period, body.facts_given ? body.facts : recorded_facts(vault, body.period), body.paying);
  if (!card) return answer_only(api_error(card.error().to_string()));
  return answer_only(asked_reply(true, "fallback_no_agent"));
}

awaitable<HttpResponse> handle_favour_ask(std::shared_ptr<DaemonState>, HttpRequest request) {
  auto body = read_json_body<FavourAskBody>(request);
  if (!body) co_return std::move(body.error());
  body->facts_given = names_facts(request.body);
  if (text::trim(body->period).empty()) co_return api_error("period is required");
  // The period names the ledger's entry and the round's session and files.
  if (auto checked = services::period_close::check_period_and_books(std::nullopt, body->period); !checked)
    co_return api_error(checked.error().to_string());
  FavourAskStep step =
      utils::run_blocking([&] { return decide_and_record_ask(*body, round_caller(request)); });
  if (step.agent_program) {
    auto executor = co_await boost::asio::this_coro::executor;
    // The reply does not wait for the round; the job logs its own failure.
    boost::asio::co_spawn(executor,
                          dreamer_trigger::run_after_close_round(std::move(step.vault), body->period,
                                                                 std::move(*step.agent_program)),
                          boost::asio::detached);
  }
  co_return std::move(step.reply);
}

awaitable<HttpResponse> handle_asks_silence(std::shared_ptr<DaemonState>, HttpRequest request) {
  auto body = read_json_body<AsksSilenceBody>(request);
  if (!body) co_return std::move(body.error());
  co_return utils::run_blocking([&body] {
    auto config = services::load_app_config();
    if (!config) return api_error(config.error().to_string());
    const std::string_view given = body->reason ? text::trim(*body->reason) : std::string_view();
    const std::string_view reason = given.empty() ? std::string_view("user") : given;
    auto stored =
        services::set_favour_asks_silence(models::app_config_vault_dir(*config), body->silenced, reason);
    if (!stored) return api_error(stored.error().to_string());
    return api_ok({{"silenced", body->silenced}});
  });
}

awaitable<HttpResponse> handle_asks_outcome(std::shared_ptr<DaemonState>, HttpRequest request) {
  auto body = read_json_body<AskOutcomeBody>(request);
  if (!body) co_return std::move(body.error());
  const std::string_view outcome = text::trim(body->outcome);
  if (text::trim(body->period).empty() || outcome.empty())
    co_return api_error("period and outcome are required");
  co_return utils::run_blocking([&body, outcome, &request] {
    auto config = services::load_app_config();
    if (!config) return api_error(config.error().to_string());
    const fs::path vault = models::app_config_vault_dir(*config);
    const auto round = round_caller(request);
    auto world = ledger_world(round, vault);
    if (!world) return api_error(world.error().outermost());
    // The period is matched as given: an entry the person wrote by hand keeps its own spelling. A
    // round's record lands in its own layer.
    auto stored = services::record_favour_ask_outcome(
        *world ? services::FavoursLedgerPlace(vault, **world, round->upper)
               : services::FavoursLedgerPlace(vault),
        body->period, outcome);
    return stored ? api_ok() : api_error(stored.error().to_string());
  });
}

}  // namespace

void register_favour_ask_routes(Router& router) {
  router.post("/period-close/favour-ask",
              open_to_rounds(
                  "files a favour ask: a round's card under the card route's rules and its ledger entry in "
                  "its own layer"),
              handle_favour_ask);
  router.post("/kovrix/asks/silence", person_only, handle_asks_silence);
  router.post("/kovrix/asks/outcome",
              open_to_rounds("records how an ask ended: a round's in the ledger of its own layer"),
              handle_asks_outcome);
}

}  // namespace tavrin::daemon::server
