/*
 * Takes a company question as a JSON body, runs the lookup through the blocking bridge and sends
 * back its result, or its error text beside `ok` false, as JSON.
 */
#include "daemon/routes/naf_companies_routes.h"

#include <nlohmann/json.hpp>

#include "daemon/server/api_reply.h"
#include "daemon/server/json_body.h"
#include "services/other_editions/naf_companies/naf_companies_handler.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::daemon::server {
namespace {

boost::asio::awaitable<HttpResponse> handle_naf_companies(std::shared_ptr<DaemonState>, HttpRequest request) {
  auto read = read_json_body<nlohmann::json>(request);
  if (!read) co_return std::move(read.error());
  const nlohmann::json body = std::move(*read);
  // Notes, cache files and, where the database is read, requests with their waits: off the
  // runtime's workers.
  auto lookup = [&]() -> Result<nlohmann::ordered_json> {
    return services::naf_companies_handler(body, services::naf_companies_setting());
  };
  // The lookup reads `body` by reference from this coroutine's frame, so the wait has to last
  // until the lookup has ended. Started without the await, it could read a body that is already
  // gone.
  auto answer = co_await utils::spawn_blocking_and_wait(lookup);
  if (!answer)
    co_return json_reply(nlohmann::ordered_json{{"error", answer.error().to_string()}, {"ok", false}});
  co_return json_reply(*answer);
}

}  // namespace

void register_naf_companies_routes(Router& router) {
  router.post("/naf/companies", open_to_rounds("answers from the vault's own company notes; changes nothing"),
              handle_naf_companies);
}

}  // namespace tavrin::daemon::server
