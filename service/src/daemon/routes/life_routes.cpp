/*
 * Binds the life and review paths, each with an access rule, to coroutine handlers. A handler
 * takes its input from the path captures or a parsed body, then runs its file work through
 * run_blocking; only the era detection is awaited on the pool, under the index slot's read lock.
 * Life records are written straight from their describe functions, while era and review answers
 * are built as nlohmann values first. Review requests filed by the POST handler are what the GET
 * handler lists afterwards.
 */
#include "daemon/routes/life_routes.h"

#include "codec/json_write.h"
#include "daemon/discovery/discovery.h"
#include "daemon/home_narrative.h"
#include "daemon/life_config.h"
#include "daemon/life_months.h"
#include "daemon/life_people.h"
#include "daemon/review_open.h"
#include "daemon/run/run_context.h"
#include "daemon/server/api_reply.h"
#include "daemon/server/json_body.h"
#include "daemon/server/person_routes.h"
#include "daemon/server/round_caller.h"
#include "daemon/state.h"
#include "models/derived_settings.h"
#include "services/era_detection/era_detection.h"
#include "services/registry_index/store/registry_index.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::daemon::server {

namespace {

using boost::asio::awaitable;

struct MonthsList {
  std::vector<MonthSummary> months;
  std::string months_dir;
};

// The order of the calls is the order of the keys in the reply text, so swapping two lines changes
// the bytes clients receive.
template <class V>
void describe(V& v, MonthsList& r) {
  v.record("MonthsList");
  v(codec::field("months", r.months));
  v(codec::field("months_dir", r.months_dir));
}

// The body key is required: a request without it is answered 422 before any note is touched.
struct MonthEdit {
  std::string body;
};

template <class V>
void describe(V& v, MonthEdit& r) {
  v.record("MonthEdit");
  v(codec::field("body", r.body));
}

template <class T>
HttpResponse record_reply(const T& record) {
  return json_text_response(codec::to_json_text(record));
}

// Yields an empty string when the route captured no period, so callers need no check of their own.
std::string period_of(const HttpRequest& request) {
  auto found = request.captures.find("period");
  return found == request.captures.end() ? std::string() : found->second;
}

awaitable<HttpResponse> handle_list_months(std::shared_ptr<DaemonState>, HttpRequest) {
  co_return utils::run_blocking([] {
    const auto dir = life_months_dir();
    return record_reply(MonthsList{list_life_months(dir), dir.string()});
  });
}

awaitable<HttpResponse> handle_read_month(std::shared_ptr<DaemonState>, HttpRequest request) {
  // Capturing by reference is fine here because run_blocking hands back the finished result, so
  // the request in the coroutine frame outlives the lambda.
  co_return utils::run_blocking([&] {
    auto detail = read_life_month(life_months_dir(), period_of(request));
    return detail ? record_reply(*detail) : empty_response(404);
  });
}

awaitable<HttpResponse> handle_save_month(std::shared_ptr<DaemonState>, HttpRequest request) {
  auto edit = read_json_body<MonthEdit>(request);
  // On failure the error already is the complete HTTP reply, so it is moved out as it stands.
  if (!edit) co_return std::move(edit.error());
  co_return utils::run_blocking([&] {
    auto saved = save_life_month(life_months_dir(), period_of(request), edit->body);
    return saved ? record_reply(*saved) : text_response(400, saved.error().outermost());
  });
}

awaitable<HttpResponse> handle_life_people(std::shared_ptr<DaemonState>, HttpRequest) {
  co_return utils::run_blocking([] {
    const auto config = life_view_config();
    // The months folder is built from the config loaded above, so the registry and the notes come
    // from one reading of the settings.
    const auto months = list_life_months(models::app_config_notes_dir(config) / "life" / "months");
    return record_reply(list_life_people(models::app_config_registry_dir(config), months));
  });
}

awaitable<HttpResponse> handle_home_narrative(std::shared_ptr<DaemonState>, HttpRequest) {
  co_return utils::run_blocking([] {
    auto narrative = read_home_narrative(models::app_config_notes_dir(life_view_config()) / "life");
    return json_text_response(serialize_home_narrative(narrative));
  });
}

awaitable<HttpResponse> handle_review_open(std::shared_ptr<DaemonState>, HttpRequest request) {
  auto body = read_json_body<OpenBody>(request);
  if (!body) co_return std::move(body.error());
  co_return utils::run_blocking([&] {
    // A round's draft is looked for in its own layer only.
    const auto round = round_caller(request);
    // A caller outside a round passes an empty layer, which leaves only the vault to search; a
    // request without a session is filed under the empty string.
    auto filed = open_review_request(configured_vault_path(), *body,
                                     round ? ReviewLayer{round->upper, round->named_upper} : ReviewLayer{},
                                     door_session(request).value_or(""));
    // A refusal still travels with status 200; clients must look at `ok` in the envelope.
    if (!filed) return api_error(filed.error().outermost());
    return api_ok({{"request", codec::to_json_value(*filed)}});
  });
}

awaitable<HttpResponse> handle_review_requests(std::shared_ptr<DaemonState>, HttpRequest request) {
  // The person's app sees every request; a session only its own, and a program of the person's
  // without the token only those filed through no door.
  const std::optional<std::string> whose =
      carries_person_token(request) ? std::nullopt : std::optional(door_session(request).value_or(""));
  // No value means no filter, whereas an empty string is itself a filter that matches requests
  // filed without a session.
  co_return json_reply(nlohmann::json{{"requests", codec::to_json_value(list_review_requests(whose))}});
}

// The detection runs on the blocking pool while this task holds the slot's read lock, so the
// index cannot be swapped out under it and no runtime thread waits on the connection mutex.
awaitable<HttpResponse> handle_era_candidates(std::shared_ptr<DaemonState> state, HttpRequest) {
  // The identity is loaded before the slot is locked, so reading settings does not lengthen the
  // time the lock is held.
  const std::optional<std::string> identity_id = utils::run_blocking(load_active_identity_id);
  auto slot = co_await state->registry_index->read();
  // Both an unset slot and one holding a null pointer count as not initialized; the detection
  // dereferences the pointer without a further check.
  if (!slot->has_value() || !**slot) co_return api_error("Index not initialized");
  // Named before the co_await: g++ 12 frees a lambda temporary of a co_await twice.
  auto detect = [index = **slot, identity_id] { return services::era_candidates(*index, identity_id); };
  auto detecting = utils::spawn_blocking_and_wait(std::move(detect));
  auto eras = co_await std::move(detecting);
  if (!eras) co_return api_error(eras.error().outermost());
  co_return api_ok({{"eras", codec::to_json_value(*eras)}});
}

}  // namespace

// Saving a month is the one route reserved for the person; the others admit rounds and state the
// reason beside the path.
void register_life_routes(Router& router) {
  router.get("/life/months", open_to_rounds("reads the vault's life pages; changes nothing"),
             handle_list_months);
  router.get("/life/months/:period", open_to_rounds("reads the vault's life pages; changes nothing"),
             handle_read_month);
  router.put("/life/months/:period", person_only, handle_save_month);
  router.get("/life/people", open_to_rounds("reads the vault's life pages; changes nothing"),
             handle_life_people);
  router.get("/home/narrative", open_to_rounds("reads the vault's life pages; changes nothing"),
             handle_home_narrative);
  router.get("/life/era-candidates", open_to_rounds("reads the vault's life pages; changes nothing"),
             handle_era_candidates);
  router.post("/review/open",
              open_to_rounds(
                  "asks the app to show the person notes for review, a round's from its own layer; changes "
                  "nothing"),
              handle_review_open);
  router.get("/review/requests",
             open_to_rounds("lists the calling session's own review requests; changes nothing"),
             handle_review_requests);
}

}  // namespace tavrin::daemon::server
