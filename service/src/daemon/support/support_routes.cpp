/*
 * Connects the support addresses to the code that reads logs and builds or sends reports. Each
 * handler turns its request into plain values, runs the file or network work through the blocking
 * helpers and wraps the outcome as a reply. Registration also states who may call each route: the
 * two reading routes are open to rounds, while sending is for the person only.
 */
#include "daemon/support/support_routes.h"

#include <nlohmann/json.hpp>

#include <string>

#include "daemon/routes/migration_bodies.h"
#include "daemon/server/api_reply.h"
#include "daemon/server/json_body.h"
#include "daemon/server/query_records.h"
#include "daemon/server/query_string.h"
#include "daemon/support/bug_report.h"
#include "daemon/support/bug_report_submit.h"
#include "daemon/support/log_view.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::daemon::support {

namespace {

namespace asio = boost::asio;
using server::HttpRequest;
using server::HttpResponse;

asio::awaitable<HttpResponse> handle_logs(std::shared_ptr<DaemonState>, HttpRequest request) {
  auto query = server::read_query<server::LogsQuery>(request.query);
  if (!query) co_return server::text_response(400, server::query_refusal_text(query.error()));
  // Copied out so that the blocking call carries only the number and not the parsed query.
  const std::optional<std::uint64_t> lines = query->lines;
  co_return server::json_reply(utils::run_blocking([lines] { return log_view_reply(lines); }));
}

HttpResponse preview_reply() {
  auto payload = build_bug_report_payload_without_screenshot(std::string(kPreviewDescription), std::nullopt);
  if (!payload) return server::api_error(payload.error().to_string());
  return server::api_ok({{"preview", std::move(*payload)}});
}

asio::awaitable<HttpResponse> handle_bug_report_preview(std::shared_ptr<DaemonState>, HttpRequest) {
  co_return utils::run_blocking(preview_reply);
}

asio::awaitable<HttpResponse> handle_bug_report_submit(std::shared_ptr<DaemonState>, HttpRequest request) {
  auto body = server::read_json_body<server::BugReportBody>(request);
  // The error here is already a finished HTTP response and goes back unchanged.
  if (!body) co_return std::move(body.error());
  // Building, signing and sending block for up to the submission's time limit: off the workers.
  const server::BugReportBody& report = *body;
  auto submit = [&report]() -> Result<nlohmann::json> { return submit_bug_report(report); };
  auto reply = co_await utils::spawn_blocking_and_wait(submit);
  // This covers only a failure of the blocking job itself. A refused or failed report is an
  // ordinary JSON reply with ok false.
  if (!reply) co_return server::api_error("join error: " + reply.error().to_string());
  co_return server::json_reply(*reply);
}

}  // namespace

void register_support_routes(server::Router& router) {
  router.get("/logs",
             server::open_to_rounds("reads the service's logs, which hold no secret; changes nothing"),
             handle_logs);
  router.get("/bug-report/preview",
             server::open_to_rounds(
                 "shows what a report would hold and changes nothing; sending it is the person's"),
             handle_bug_report_preview);
  router.post("/bug-report/submit", server::person_only, handle_bug_report_submit);
  register_troubleshoot_routes(router);
}

}  // namespace tavrin::daemon::support
