/*
 * Serves the two demo routes: one provisions the demo vault, the other tells whether that can be
 * done now. Both handlers build their settings afresh from the daemon's folders and the
 * environment, run the work on the blocking pool and wait for it in the coroutine. Neither uses
 * the daemon state it is handed.
 */
#include "daemon/routes/demo_routes.h"

#include "services/demo_dataset/provision.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/paths.h"

namespace tavrin::daemon::server {
namespace {

namespace demo = services::demo;

boost::asio::awaitable<HttpResponse> handle_demo_provision(std::shared_ptr<DaemonState>,
                                                           HttpRequest request) {
  const demo::DemoProvisionRequest wanted = demo::parse_demo_provision_request(request.body);
  demo::DemoProvisionSettings settings{
      .home = utils::daemon_home_dir(),
      .app_cache_dir = utils::brand_cache_dir(),
      .host = demo::demo_host_from_environment(),
      .limits = {},
  };
  // Network and file work of minutes at most: on the blocking pool, off the runtime's workers.
  auto outcome = co_await utils::spawn_blocking_and_wait(
      [&]() -> Result<demo::DemoProvisionOutcome> { return demo::provision_demo_dataset(settings, wanted); });
  // A failed call is turned into an outcome too, so the lines below can read `*outcome` either way
  // and the app gets the reason as JSON.
  if (!outcome)
    outcome = demo::DemoProvisionOutcome{
        .status = 502, .summary = std::nullopt, .why = outcome.error().to_string()};
  HttpResponse reply = json_text_response(demo::demo_provision_reply_json(*outcome));
  // The outcome's own status replaces the one the JSON reply was built with.
  reply.status = outcome->status;
  co_return reply;
}

// Whether the household can be opened now, asked before the app offers it.
boost::asio::awaitable<HttpResponse> handle_demo_available(std::shared_ptr<DaemonState>, HttpRequest) {
  demo::DemoProvisionSettings settings{
      .home = utils::daemon_home_dir(),
      .app_cache_dir = utils::brand_cache_dir(),
      .host = demo::demo_host_from_environment(),
      .limits = {},
  };
  // The lambda borrows `settings` from this coroutine, which stays suspended until the work is
  // done.
  auto availability = co_await utils::spawn_blocking_and_wait(
      [&]() -> Result<demo::DemoAvailability> { return demo::demo_availability(settings); });
  // A check that fails is answered with a default `DemoAvailability`, not with an error.
  co_return json_text_response(
      demo::demo_availability_json(availability ? *availability : demo::DemoAvailability{}));
}

}  // namespace

void register_demo_routes(Router& router) {
  router.post("/demo/provision",
              open_to_rounds(
                  "fetches the made-up household's fixed dataset into its own vault; changes nothing of the "
                  "person's"),
              handle_demo_provision);
  router.get("/demo/available", person_only, handle_demo_available);
}

}  // namespace tavrin::daemon::server
