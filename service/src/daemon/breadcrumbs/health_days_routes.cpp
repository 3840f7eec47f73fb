/*
 * Takes the phone's uploaded health days into the active identity's notes, and answers a month's
 * timeline from the registry index. Each handler checks its request first, then hands the slow
 * part to another thread through a named lambda that owns what it needs, and turns a failure into
 * a reply. The two routes share no state of their own: the daemon state they are passed goes
 * unused.
 */
#include "daemon/breadcrumbs/health_days_routes.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "daemon/server/api_reply.h"
#include "daemon/server/json_body.h"
#include "daemon/server/query_records.h"
#include "daemon/server/query_string.h"
#include "daemon/server/round_caller.h"
#include "daemon/state.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/importers/phone_health_days.h"
#include "services/month_timeline/month_timeline.h"
#include "services/registry_index/store/registry_open.h"
#include "text/trim.h"
#include "utils/async/blocking_bridge.h"
#include "utils/sqlite/connection.h"

namespace tavrin::daemon::breadcrumbs {

struct PhoneHealthBody {
  std::vector<services::importers::PhoneHealthDay> days;
};
template <class V>
void describe(V& v, PhoneHealthBody& r) {
  v.record("PhoneHealthBody");
  // Not marked as defaulted: a body without the key, such as {"day": []}, is refused with a 4xx,
  // while {"days": []} passes and counts zero.
  v(codec::field("days", r.days));
}

namespace {

namespace asio = boost::asio;
using server::HttpRequest;
using server::HttpResponse;
constexpr std::string_view kHealthDaysLog = "tavrin::daemon::breadcrumbs::health_days";

asio::awaitable<HttpResponse> handle_phone_health_days(std::shared_ptr<DaemonState>, HttpRequest request) {
  // What it is sent lands in the person's tree as the phone's record: never a session's words.
  if (server::door_session(request)) {
    server::HttpResponse refused = server::api_error(
        "The phone's health days come from the phone alone: a session's call writes none of them. Nothing "
        "was written.");
    // An api_error reply goes out with status 200, as the one for a missing identity does, so this
    // refusal sets its own status.
    refused.status = 403;
    co_return refused;
  }
  auto body = server::read_json_body<PhoneHealthBody>(request);
  if (!body) co_return std::move(body.error());
  // Counted now because the capture below moves the list away, and both the log line and the reply
  // still need the number.
  const std::size_t received = body->days.size();
  auto config = utils::run_blocking([] { return services::load_app_config(); });
  if (!config) co_return server::api_error(config.error().outermost());
  // An unset id and an empty one are treated alike: both stop the upload before anything is
  // written.
  const std::string identity = config->active_identity_id.value_or("");
  if (identity.empty()) co_return server::api_error("no active identity");
  // Runs on another thread, so it owns its input: the days are moved in, the identity is copied,
  // and both folders are worked out from the configuration beforehand.
  auto ingest =
      [days = std::move(body->days), identity, registry_dir = models::app_config_registry_dir(*config),
       notes_dir = models::app_config_notes_dir(*config)]() -> services::importers::PhoneIngestResult {
    return services::importers::render_health_day_summary(days, identity, registry_dir, notes_dir);
  };
  auto done = co_await utils::spawn_blocking_and_wait(std::move(ingest));
  if (!done) co_return server::api_error(done.error().to_string());
  // A refused day is a count, not an error, so the rest of the upload still answers ok. Entries
  // are not days: three days can give 4 entries and 1 refused.
  const auto [entries, refused] = *done;
  TV_INFO(kHealthDaysLog,
          "breadcrumbs: {} Apple Health day(s) from the iPhone, {} entries written, {} refused", received,
          entries, refused);
  co_return server::api_ok({{"days", received}, {"entries", entries}, {"refused", refused}});
}

// The timeline's object, or the error whose outermost message is the text to answer with.
Result<nlohmann::json> read_month_timeline(const std::string& month) {
  const auto path = services::registry_index_db_path();
  utils::sqlite::OpenOptions options;
  options.read_only = true;
  options.create = false;
  auto db = utils::sqlite::Connection::open(path, options);
  // The path and the cause go into one message because the handler answers with the outermost text
  // alone; the error's kind is carried over unchanged.
  if (!db) return fail(db.error().kind(), fmt::format("open {}: {}", path.string(), db.error().outermost()));
  // Blanks around the month are dropped, so "%202024-06%20" in the address is read as 2024-06.
  auto timeline = services::build_month_timeline(*db, text::trim(month));
  if (!timeline) return fail(timeline.error().kind(), timeline.error().outermost());
  return services::month_timeline_value(*timeline);
}

asio::awaitable<HttpResponse> handle_month_timeline(std::shared_ptr<DaemonState>, HttpRequest request) {
  // A request with no month ends here as plain text with a 400. A month that is there but
  // malformed, such as "June", passes and comes back from the build as a JSON error with status
  // 200.
  auto query = server::read_query<server::MonthQuery>(request.query);
  if (!query) co_return server::text_response(400, server::query_refusal_text(query.error()));
  // Named, not a temporary: g++ 12 destroys temporaries of an awaited call twice.
  auto read = [month = std::move(query->month)] { return read_month_timeline(month); };
  auto done = co_await utils::spawn_blocking_and_wait(std::move(read));
  if (!done) co_return server::api_error(done.error().outermost());
  nlohmann::json reply = std::move(*done);
  // Set on the timeline's own object, so "ok" sits beside "month" and "days" instead of wrapping
  // them.
  reply["ok"] = true;
  co_return server::json_reply(reply);
}

}  // namespace

void register_health_days_routes(server::Router& router) {
  // The refusal this text promises is made by the handler's own door_session check, so the text
  // and the check must change together.
  router.post("/breadcrumbs/apple-health/days",
              server::open_to_rounds("writes the days it is sent into the person's tree: the phone's upload, "
                                     "refused to every call through a session's door"),
              handle_phone_health_days);
  router.get("/life/month-timeline", server::open_to_rounds("reads the vault's life pages; changes nothing"),
             handle_month_timeline);
}

}  // namespace tavrin::daemon::breadcrumbs
