/*
 * Serves the breadcrumb routes: a handler reads its path id, body or query, passes the work to the
 * source or trail functions and answers with what they return. A body or query that cannot be read
 * is answered before anything changes. Imports are different from the rest: they are started and
 * left to run while the reply goes out, and report their progress as daemon events. The health day
 * and timeline routes are attached here too, so one registration call brings in the whole group.
 */
#include "daemon/breadcrumbs/routes.h"

#include <nlohmann/json.hpp>

#include "daemon/breadcrumbs/health_days_routes.h"
#include "daemon/breadcrumbs/sources.h"
#include "daemon/breadcrumbs/trails.h"
#include "daemon/server/api_reply.h"
#include "daemon/server/json_body.h"
#include "daemon/server/query_records.h"
#include "daemon/server/query_string.h"
#include "daemon/state.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::daemon::breadcrumbs {

struct ToggleBody {
  bool enabled = false;
};
template <class V>
void describe(V& v, ToggleBody& r) {
  v.record("ToggleBody");
  // No or_default here, unlike source_id below: a toggle has to say which state it wants, and the
  // member's initial false is not meant as an answer.
  v(codec::field("enabled", r.enabled));
}

struct SyncBody {
  std::optional<std::string> source_id;
};
template <class V>
void describe(V& v, SyncBody& r) {
  v.record("SyncBody");
  // Defaulted, so the array form may leave it out: `[]` asks for every source as `{}` does.
  v(codec::field("source_id", r.source_id).or_default());
}

namespace {

namespace asio = boost::asio;
using server::HttpRequest;
using server::HttpResponse;

// Makes the callback through which an import reports. It holds the emitter pointer itself and not
// the request's state, as the import can still be running after the reply. With no state or no
// emitter, events are dropped silently.
workers::WorkerEventFn emitter_of(const std::shared_ptr<DaemonState>& state) {
  return [emitter = state ? state->emitter : nullptr](std::string_view name, const nlohmann::json& payload) {
    if (emitter) emitter->emit(name, payload);
  };
}

// Gives an empty string when the route has no ":id"; the routes that use it below all have one.
std::string path_id(const HttpRequest& request) {
  auto it = request.captures.find("id");
  return it == request.captures.end() ? std::string() : it->second;
}

asio::awaitable<HttpResponse> handle_list(std::shared_ptr<DaemonState>, HttpRequest) {
  co_return server::json_reply(utils::run_blocking([] { return list_breadcrumb_sources(); }));
}

asio::awaitable<HttpResponse> handle_save(std::shared_ptr<DaemonState> state, HttpRequest request) {
  auto body = server::read_json_body<models::BreadcrumbSource>(request);
  if (!body) co_return std::move(body.error());
  std::optional<std::string> saved_id;
  // The save fills saved_id, which is how a new id gets back here when the source was sent with an
  // empty one. Capturing by reference works because run_blocking returns the finished reply before
  // this function goes on.
  auto reply = utils::run_blocking([&] { return save_breadcrumb_source(std::move(*body), saved_id); });
  // Runs after the save, so the import can find the source in the stored configuration. A refused
  // save leaves saved_id unset and starts nothing.
  if (saved_id) run_initial_breadcrumb_sync(*saved_id, emitter_of(state));
  co_return server::json_reply(reply);
}

// Serves both DELETE and the POST form, and reads no body. An id that no source has is still ok,
// with "removed" 0; two sources sharing an id both go, with "removed" 2.
asio::awaitable<HttpResponse> handle_remove(std::shared_ptr<DaemonState>, HttpRequest request) {
  co_return server::json_reply(
      utils::run_blocking([&] { return remove_breadcrumb_source(path_id(request)); }));
}

asio::awaitable<HttpResponse> handle_toggle(std::shared_ptr<DaemonState>, HttpRequest request) {
  auto body = server::read_json_body<ToggleBody>(request);
  if (!body) co_return std::move(body.error());
  co_return server::json_reply(
      utils::run_blocking([&] { return toggle_breadcrumb_source(path_id(request), body->enabled); }));
}

asio::awaitable<HttpResponse> handle_sync(std::shared_ptr<DaemonState> state, HttpRequest request) {
  auto body = server::read_json_body<SyncBody>(request);
  if (!body) co_return std::move(body.error());
  run_manual_breadcrumb_sync(body->source_id, emitter_of(state));
  // Repeats what was asked for, not how it went: {"source_id":"off"} gives "off" and {} gives
  // null. The outcome arrives later as events.
  co_return server::api_ok(
      {{"scheduled", body->source_id ? nlohmann::json(*body->source_id) : nlohmann::json()}});
}

asio::awaitable<HttpResponse> handle_trails(std::shared_ptr<DaemonState>, HttpRequest) {
  co_return server::json_reply(utils::run_blocking([] { return list_trails(); }));
}

asio::awaitable<HttpResponse> handle_setup_note(std::shared_ptr<DaemonState>, HttpRequest request) {
  auto query = server::read_query<server::SetupNoteQuery>(request.query);
  if (!query) co_return server::text_response(400, server::query_refusal_text(query.error()));
  // The kind is matched exactly: "whatsapp" has a note, while "WhatsApp" and "git" end in the
  // error below, sent with status 200.
  auto note = trail_setup_note(query->kind);
  if (!note) co_return server::api_error("no setup session for " + query->kind);
  co_return server::api_ok({{"note", *note}});
}

}  // namespace

// Routes that change the stored sources are person_only; the others are open to rounds, each with
// its reason written beside it. A new route has to choose between the two.
void register_breadcrumb_routes(server::Router& router) {
  router.get("/breadcrumbs/sources",
             server::open_to_rounds("lists the sources the person chose; changes nothing"), handle_list);
  router.post("/breadcrumbs/sources", server::person_only, handle_save);
  router.del("/breadcrumbs/sources/:id", server::person_only, handle_remove);
  router.post("/breadcrumbs/sources/:id/remove", server::person_only, handle_remove);
  router.post("/breadcrumbs/sources/:id/toggle", server::person_only, handle_toggle);
  router.post("/breadcrumbs/sync",
              server::open_to_rounds("runs now the import the person's settings schedule: the person's own "
                                     "sources, nothing of a round's"),
              handle_sync);
  register_health_days_routes(router);
  router.get("/breadcrumbs/trails", server::open_to_rounds("reads the service's state and changes nothing"),
             handle_trails);
  router.get("/breadcrumbs/trails/setup-note",
             server::open_to_rounds("reads the service's state and changes nothing"), handle_setup_note);
}

}  // namespace tavrin::daemon::breadcrumbs
