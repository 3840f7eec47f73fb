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

// What each running round has filed, and the cards refused it, while its session is watched.
struct RoundFilings {
  services::RoundCards cards;
  std::vector<std::string> refused;
  std::size_t refused_count = 0;
};

struct Filings {
  std::mutex mu;
  std::map<std::string, RoundFilings> by_session;
};

Filings& filings() {
  static Filings f;
  return f;
}

// The card's path as the person reads it: below the vault where it lies there.
std::string shown_path(const fs::path& card, const models::AppConfig& config) {
  const fs::path relative = card.lexically_normal().lexically_relative(models::app_config_vault_dir(config));
  if (relative.empty() || *relative.begin() == "..") return card.string();
  return relative.generic_string();
}

HttpResponse file_card(const CardBody& body, const HttpRequest& request) {
  auto config = services::load_app_config();
  if (!config) return api_error(config.error().to_string());
  const auto how =
      body.new_card.value_or(false) ? services::CardFiling::new_card : services::CardFiling::replace;
  const fs::path registry = models::app_config_registry_dir(*config);
  // Whose card it is comes from the doors and the service's record of the calling round, never
  // from the body.
  const auto caller = round_caller(request);
  if (!caller) {
    // A session the person watches works in the vault as it is, and the person's own programs
    // are the person's: their cards pass the checks every card passes.
    utils::NoteWriteLock held(body.card);
    auto filed = services::file_question_card(registry, body.card, body.text, how);
    if (!filed) return api_error(filed.error().outermost());
    return api_ok({{"filed", *filed}});
  }
  const std::string identity = integrations::agents::session_identity(caller->session).value_or("");
  // One tool's rewrite of a card at a time.
  utils::NoteWriteLock held(body.card);
  std::lock_guard lock(filings().mu);
  // The rounds that ended take their counts with them.
  const auto watched = integrations::agents::watched_session_repositories();
  std::erase_if(filings().by_session, [&](const auto& entry) {
    return entry.first != caller->session &&
           std::find(watched.begin(), watched.end(), entry.first) == watched.end();
  });
  RoundFilings& round = filings().by_session[caller->session];
  auto filed = services::file_round_question_card(registry, body.card, body.text, how, identity, round.cards,
                                                  body.read_digest);
  if (!filed) {
    const std::string why = filed.error().outermost();
    TV_WARN(kLog, "round {}: its card {} was not filed: {}", caller->session, body.card, why);
    ++round.refused_count;
    if (round.refused.size() < kRefusalsListed) round.refused.push_back(shown_path(body.card, *config));
    services::vault::record_take_notice(
        {caller->session, "card_refused", round.refused, round.refused_count, why, 0});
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
  router.post("/questions/card", open_to_rounds("files a question card after the checks every card passes"),
              handle_file_card);
}

}  // namespace tavrin::daemon::server
