/*
 * Builds the service's HTTP API and starts serving it. serve_http_api first asks for the person's
 * token, then has register_api_routes fill a new router, and hands that router with the daemon
 * state to serve_router. The table mixes rows written out here with groups that other modules
 * register through their own functions. A row written here names its path, who may call it
 * (person_only, or open_to_rounds with the reason) and its handler.
 */
#include "daemon/server/api_routes.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "base/crypto.h"
#include "base/log.h"
#include "client/person_token.h"
#include "daemon/breadcrumbs/routes.h"
#include "daemon/bridges/obsidian.h"
#include "daemon/jobs/index_rebuild_job.h"
#include "daemon/media_folders/media_folder_routes.h"
#include "daemon/routes/agent_engine_routes.h"
#include "daemon/routes/demo_routes.h"
#include "daemon/routes/dreamer_message_routes.h"
#include "daemon/routes/dreamer_session_routes.h"
#include "daemon/routes/dreamer_trigger_routes.h"
#include "daemon/routes/entity_routes.h"
#include "daemon/routes/favour_ask_routes.h"
#include "daemon/routes/gpu_scheduler_routes.h"
#include "daemon/routes/life_map_routes.h"
#include "daemon/routes/life_routes.h"
#include "daemon/routes/migration_routes.h"
#include "daemon/routes/model_routes.h"
#include "daemon/routes/naf_companies_routes.h"
#include "daemon/routes/naf_data_session_routes.h"
#include "daemon/routes/naf_maps_routes.h"
#include "daemon/routes/period_close_routes.h"
#include "daemon/routes/photo_routes.h"
#include "daemon/routes/question_card_routes.h"
#include "daemon/routes/status_routes.h"
#include "daemon/routes/transcribe_file_routes.h"
#include "daemon/routes/transcription_routes.h"
#include "daemon/routes/vault_sync_routes.h"
#include "daemon/routes/verify_routes.h"
#include "daemon/routes/vlm_routes.h"
#include "daemon/routes/voice_memo_routes.h"
#include "daemon/routes/worker_routes.h"
#include "daemon/server/api_reply.h"
#include "daemon/server/event_stream.h"
#include "daemon/status/build_facts.h"
#include "daemon/support/support_routes.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::daemon::server {
namespace {

constexpr std::string_view kLog = "tavrin::daemon::server::api_routes";

// A route whose whole answer is a JSON object from short file work (the configuration, a few
// small files): run in place, with the runtime told this worker blocks meanwhile.
template <nlohmann::ordered_json (*Answer)()>
boost::asio::awaitable<HttpResponse> blocking_json_route(std::shared_ptr<DaemonState>, HttpRequest) {
  // Answer takes no arguments, so neither the state nor the request reaches it. Being a template
  // parameter, it needs no capture, and each use is a plain function that fits as a handler.
  co_return json_reply(utils::run_blocking(Answer));
}

// Starts the rebuild as a task of its own and answers at once; the job reports on the event bus.
boost::asio::awaitable<HttpResponse> start_index_rebuild(std::shared_ptr<DaemonState> state, HttpRequest) {
  // The job is spawned on the executor this request runs on, so it shares the service's runtime.
  auto executor = co_await boost::asio::this_coro::executor;
  // The job takes over this handler's share of the state, so it can go on after the request has
  // ended. With detached, nothing here learns how the job ends.
  boost::asio::co_spawn(executor, index_rebuild_job(std::move(state)), boost::asio::detached);
  // Says only that the job was started; a client that needs the outcome has to follow the events.
  co_return api_ok({{"message", "Index rebuild started"}});
}

}  // namespace

// Reads just two of the options, the ping interval and the sync wait, and both at registration, so
// a later change to the options object does not reach these arguments.
void register_api_routes(Router& router, const ServerOptions& options) {
  // Read the bundle's build number now, so no request pays for the first look.
  (void)bundle_build_number();
  router.get("/progress",
             open_to_rounds(
                 "the event stream a round's tools follow while the service works for them; changes nothing"),
             progress_handler(options.sse_ping_interval));
  register_status_routes(router);
  register_vault_sync_routes(router, options.sync_now_wait);
  // Installing is kept to the person, while the status route next to it is open because it only
  // reads.
  router.post("/obsidian/install", person_only, blocking_json_route<&handle_obsidian_install>);
  router.get("/obsidian/status", open_to_rounds("reads the service's state and changes nothing"),
             blocking_json_route<&handle_obsidian_status>);
  // Open to rounds although it is a POST: the access given rests on what the route changes, here
  // the index alone, and not on its method.
  router.post(
      "/index/rebuild",
      open_to_rounds(
          "rebuilds the service's own index of the vault; changes none of the person's files, settings, "
          "identities or sessions"),
      start_index_rebuild);
  // From here on each call adds a group of rows. A group is part of the API only through its call,
  // so dropping one makes its paths answer 404.
  register_life_routes(router);
  register_life_map_routes(router);
  register_vlm_routes(router);
  register_media_folder_routes(router);
  register_gpu_scheduler_routes(router);
  register_model_routes(router);
  register_transcribe_file_routes(router);
  register_worker_routes(router);
  register_demo_routes(router);
  register_entity_routes(router);
  register_naf_companies_routes(router);
  register_naf_data_session_routes(router);
  register_naf_maps_routes(router);
  breadcrumbs::register_breadcrumb_routes(router);
  register_transcription_routes(router);
  register_photo_routes(router);
  register_voice_memo_routes(router);
  register_period_close_routes(router);
  register_favour_ask_routes(router);
  register_question_card_routes(router);
  register_migration_routes(router);
  register_agent_engine_routes(router);
  register_dreamer_session_routes(router);
  register_dreamer_message_routes(router);
  register_dreamer_trigger_routes(router);
  register_verify_routes(router);
  support::register_support_routes(router);
}

// A token that cannot be had is logged and does not stop the start, so the routes open to others
// still work. The token's bytes are wiped at once, since the call is made just for its effect. A
// failure to serve comes back to the caller as the Result of serve_router.
Result<ServedApi> serve_http_api(boost::asio::io_context& io, std::shared_ptr<DaemonState> state,
                                 std::uint16_t port, ServerOptions options) {
  // The person's token is made now when the app has not made it yet, so the app finds it.
  if (auto token = client::person_token())
    crypto::wipe(token->data(), token->size());
  else
    TV_WARN(kLog, "the person's token cannot be had ({}): the person's own routes refuse every caller",
            token.error().to_string());
  // Filled completely before serve_router gets it, so no request can meet a half-built table.
  auto router = std::make_shared<Router>();
  register_api_routes(*router, options);
  // The options are moved only here because the registration above still reads them.
  return serve_router(io, std::move(router), std::move(state), port, std::move(options));
}

}  // namespace tavrin::daemon::server
