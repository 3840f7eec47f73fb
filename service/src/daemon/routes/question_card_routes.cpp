#include "daemon/routes/question_card_routes.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/log.h"
#include "codec/describe.h"
#include "daemon/server/api_reply.h"
#include "daemon/server/json_body.h"
#include "daemon/server/round_caller.h"
#include "integrations/agents/session_repository.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/question_card_filing.h"
#include "services/round_take/ended_rounds.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/note_write_lock.h"

namespace tavrin::daemon::server {

namespace {

using boost::asio::awaitable;
namespace fs = std::filesystem;

constexpr std::string_view kLog = "tavrin::daemon::routes::question_cards";
constexpr std::size_t kRefusalsListed = 100;

struct CardBody {
  std::string card;
  std::string text;
  std::optional<bool> new_card;
  std::optional<std::string> read_digest;  // a round's rewrite: the card as its tool read it
};

template <class V>
void describe(V& v, CardBody& r) {
  v.record("CardBody");
  v(codec::field("card", r.card));
  v(codec::field("text", r.text));
  v(codec::field("new", r.new_card));
  v(codec::field("read_digest", r.read_digest));
}

// The cards refused each running round, for its take notice; what it filed is in its record.
struct RoundRefusals {
  std::vector<std::string> refused;
  std::size_t refused_count = 0;
};

struct Refusals {
  std::mutex mu;
  std::map<std::string, RoundRefusals> by_session;
};

Refusals& refusals() {
  static Refusals r;
  return r;
}

// The card's path as the person reads it: below the vault where it lies there.
std::string shown_path(const fs::path& card, const models::AppConfig& config) {
  const fs::path relative = card.lexically_normal().lexically_relative(models::app_config_vault_dir(config));
  if (relative.empty() || *relative.begin() == "..") return card.string();
  return relative.generic_string();
}

// The refusal told in the log and, with the round's take notices, to the person.
void tell_refusal(const std::string& session, const fs::path& card, const std::string& why,
                  const models::AppConfig& config) {
  TV_WARN(kLog, "round {}: its card {} was not filed: {}", session, card.string(), why);
  std::lock_guard lock(refusals().mu);
  // The rounds that ended take their refusals with them.
  const auto held = integrations::agents::held_sessions();
  std::erase_if(refusals().by_session, [&](const auto& entry) {
    return entry.first != session && std::find(held.begin(), held.end(), entry.first) == held.end();
  });
  RoundRefusals& round = refusals().by_session[session];
  ++round.refused_count;
  if (round.refused.size() < kRefusalsListed) round.refused.push_back(shown_path(card, config));
  services::round_take::record_take_notice(
      {session, "card_refused", round.refused, round.refused_count, why, 0});
}

HttpResponse file_card(const CardBody& body, const HttpRequest& request) {
  auto config = services::load_app_config();
  if (!config) return api_error(config.error().to_string());
  const auto how =
      body.new_card.value_or(false) ? services::CardFiling::new_card : services::CardFiling::replace;
  const fs::path registry = models::app_config_registry_dir(*config);
  // Whose card it is comes from the door it came through and the service's record of that
  // round, never from the body.
  const auto caller = round_caller(request);
  if (!caller) {
    // A session the person watches works in the vault as it is, and the person's own programs
    // are the person's: their cards pass the checks every card passes.
    utils::NoteWriteLock held(body.card);
    auto filed = services::file_question_card(registry, body.card, body.text, how);
    if (!filed) return api_error(filed.error().outermost());
    return api_ok({{"filed", *filed}});
  }
  // One tool's rewrite of a card at a time.
  utils::NoteWriteLock held(body.card);
  Result<bool> filed = fail(std::string(kRoundNotKnown));
  const bool known =
      integrations::agents::with_round_cards(caller->session, [&](services::round_take::RoundCards& cards) {
        filed =
            services::file_round_question_card(registry, body.card, body.text, how,
                                               {caller->session, caller->identity}, cards, body.read_digest);
      });
  if (!known) return api_error(std::string(kRoundNotKnown));
  if (!filed) {
    const std::string why = filed.error().outermost();
    tell_refusal(caller->session, body.card, why, *config);
    return api_error(why);
  }
  return api_ok({{"filed", *filed}});
}

awaitable<HttpResponse> handle_file_card(std::shared_ptr<DaemonState>, HttpRequest request) {
  auto body = read_json_body<CardBody>(request);
  if (!body) co_return std::move(body.error());
  co_return utils::run_blocking([&] { return file_card(*body, request); });
}

}  // namespace

void register_question_card_routes(Router& router) {
  router.post("/questions/card",
              open_to_rounds("changes the person's cards: a round files new cards of its own identity and "
                             "rewrites only its own open ones, within its bounds, its session's alone"),
              handle_file_card);
}

}  // namespace tavrin::daemon::server
