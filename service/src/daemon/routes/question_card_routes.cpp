#include "daemon/routes/question_card_routes.h"

#include <optional>
#include <string>

#include "codec/describe.h"
#include "daemon/server/api_reply.h"
#include "daemon/server/json_body.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/question_card_filing.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/note_write_lock.h"

namespace tavrin::daemon::server {

namespace {

using boost::asio::awaitable;

struct CardBody {
  std::string card;
  std::string text;
  std::optional<bool> new_card;
};

template <class V>
void describe(V& v, CardBody& r) {
  v.record("CardBody");
  v(codec::field("card", r.card));
  v(codec::field("text", r.text));
  v(codec::field("new", r.new_card));
}

HttpResponse file_card(const CardBody& body) {
  auto config = services::load_app_config();
  if (!config) return api_error(config.error().to_string());
  const auto how =
      body.new_card.value_or(false) ? services::CardFiling::new_card : services::CardFiling::replace;
  // One tool's rewrite of a card at a time.
  utils::NoteWriteLock held(body.card);
  auto filed =
      services::file_question_card(models::app_config_registry_dir(*config), body.card, body.text, how);
  if (!filed) return api_error(filed.error().outermost());
  return api_ok({{"filed", *filed}});
}

awaitable<HttpResponse> handle_file_card(std::shared_ptr<DaemonState>, HttpRequest request) {
  auto body = read_json_body<CardBody>(request);
  if (!body) co_return std::move(body.error());
  co_return utils::run_blocking([&] { return file_card(*body); });
}

}  // namespace

void register_question_card_routes(Router& router) {
  router.post("/questions/card", open_to_rounds("files a question card after the checks every card passes"),
              handle_file_card);
}

}  // namespace tavrin::daemon::server
