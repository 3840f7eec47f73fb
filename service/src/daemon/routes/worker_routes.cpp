/*
 * Accepts or refuses worker start and stop by exchanging one atomic flag, and launches entity
 * generation in the background. The exchange returns the former value, so a handler learns in the
 * same step whether it changed anything, and only a request that did emits an event.
 */
#include "daemon/routes/worker_routes.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "daemon/jobs/entity_generation_route_job.h"
#include "daemon/server/api_reply.h"
#include "daemon/state.h"

namespace tavrin::daemon::server {
namespace {

// One atomic step, so that of two requests at the same moment exactly one is accepted.
boost::asio::awaitable<HttpResponse> handle_process_start(std::shared_ptr<DaemonState> state, HttpRequest) {
  // If the flag was already true, writing true again changes nothing, so the refusal needs no
  // undo.
  if (state->workers_running.exchange(true)) co_return api_error("Workers already running");
  state->emitter->emit("daemon-workers-starting", nlohmann::json::object());
  co_return api_ok({{"message", "Workers starting"}});
}

boost::asio::awaitable<HttpResponse> handle_process_stop(std::shared_ptr<DaemonState> state, HttpRequest) {
  if (!state->workers_running.exchange(false)) co_return api_error("Workers not running");
  state->emitter->emit("daemon-workers-stopping", nlohmann::json::object());
  co_return api_ok({{"message", "Workers stopping"}});
}

boost::asio::awaitable<HttpResponse> handle_generate_entities(std::shared_ptr<DaemonState> state,
                                                              HttpRequest) {
  auto executor = co_await boost::asio::this_coro::executor;
  // The reply promises only a start. With detached, the job's result and any exception are
  // dropped, so its outcome has to be reported by the job itself.
  boost::asio::co_spawn(executor, entity_generation_job(std::move(state)), boost::asio::detached);
  co_return api_ok({{"message", "Entity generation started"}});
}

}  // namespace

void register_worker_routes(Router& router) {
  router.post("/process/start",
              open_to_rounds("starts the workers the person's settings name; changes no setting"),
              handle_process_start);
  router.post("/process/stop", open_to_rounds("pauses the workers; changes no setting"), handle_process_stop);
  router.post("/generate-entities", person_only, handle_generate_entities);
}

}  // namespace tavrin::daemon::server
