#include "daemon/routes/life_map_routes.h"

#include <nlohmann/json.hpp>

#include "daemon/life_config.h"
#include "daemon/life_map.h"
#include "daemon/server/api_reply.h"
#include "daemon/server/json_body.h"
#include "daemon/server/query_string.h"
#include "services/registry_index/queries/local_day.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::daemon::server {
namespace {

using boost::asio::awaitable;

// Runs `answer` (configuration, today → reply value) on the blocking pool: the routes walk,
// read and write notes, and a say waits for the note's write lock. Callers name the lambda and
// the task before the co_await: g++ 12 frees a lambda temporary of a co_await twice.
template <class F>
awaitable<HttpResponse> answer_on_blocking_pool(F answer) {
  auto work = [answer = std::move(answer)]() -> Result<nlohmann::json> {
    return answer(life_view_config(), services::today_local_date_text());
  };
  // Named before the co_await: g++ 12 frees a lambda temporary of a co_await twice.
  auto running = utils::spawn_blocking_and_wait(std::move(work));
  auto reply = co_await std::move(running);
  if (!reply) co_return api_error(reply.error().outermost());
  co_return json_reply(*reply);
}

awaitable<HttpResponse> handle_sync(std::shared_ptr<DaemonState>, HttpRequest) {
  auto answer = [](const models::AppConfig& config, const std::string& today) {
    return life_map_sync_reply(config, today);
  };
  auto answering = answer_on_blocking_pool(std::move(answer));
  co_return co_await std::move(answering);
}

awaitable<HttpResponse> handle_view(std::shared_ptr<DaemonState>, HttpRequest request) {
  auto query = read_query<LifeMapViewQuery>(request.query);
  if (!query) co_return text_response(400, query_refusal_text(query.error()));
  auto answer = [query = std::move(*query)](const models::AppConfig& config, const std::string& today) {
    return life_map_view_reply(config, query, today);
  };
  auto answering = answer_on_blocking_pool(std::move(answer));
  co_return co_await std::move(answering);
}

awaitable<HttpResponse> handle_person(std::shared_ptr<DaemonState>, HttpRequest request) {
  auto query = read_query<SlugQuery>(request.query);
  if (!query) co_return text_response(400, query_refusal_text(query.error()));
  auto answer = [slug = std::move(query->slug)](const models::AppConfig& config, const std::string& today) {
    return life_map_person_reply(config, slug, today);
  };
  auto answering = answer_on_blocking_pool(std::move(answer));
  co_return co_await std::move(answering);
}

awaitable<HttpResponse> handle_say(std::shared_ptr<DaemonState>, HttpRequest request) {
  auto body = read_json_body<SayBody>(request);
  if (!body) co_return std::move(body.error());
  auto answer = [body = std::move(*body)](const models::AppConfig& config, const std::string& today) {
    return life_map_say_reply(config, body, today);
  };
  auto answering = answer_on_blocking_pool(std::move(answer));
  co_return co_await std::move(answering);
}

}  // namespace

void register_life_map_routes(Router& router) {
  router.post("/life/map/sync", person_only, handle_sync);
  router.get("/life/map/view", open_to_rounds("reads the vault's life map; changes nothing"), handle_view);
  router.get("/life/map/person", open_to_rounds("reads the vault's life map; changes nothing"),
             handle_person);
  router.post("/life/map/say", person_only, handle_say);
}

}  // namespace tavrin::daemon::server
