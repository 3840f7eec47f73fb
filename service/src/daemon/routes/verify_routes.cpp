/*
 * Binds six /verify routes to the checks behind them and turns their results into HTTP replies.
 * The five POST handlers each await one check and hand its VerifyStepResult to step_reply, the one
 * place where a step record becomes a response. The GET handler runs nothing and returns the
 * browser check's progress as it stands. The handlers keep no state of their own here; those that
 * need the daemon's pass it on to the check.
 */
#include "daemon/routes/verify_routes.h"

#include <exception>
#include <string>

#include "daemon/engine_check/engine_check.h"
#include "daemon/server/http_types.h"
#include "daemon/verify/browser_check.h"
#include "daemon/verify/browser_progress.h"
#include "daemon/verify/caption_check.h"
#include "daemon/verify/photos_check.h"
#include "daemon/verify/transcribe_check.h"

namespace tavrin::daemon::server {
namespace {

using engine_check::VerifyStepResult;

// The bare record; should it not serialise, a plain-text 500 with the reason.
HttpResponse step_reply(const VerifyStepResult& result) {
  // Covers only the building of the record and its reply. A check is awaited while the caller
  // evaluates the argument, so an exception from the check itself never reaches this catch.
  try {
    return json_text_response(engine_check::verify_step_json(result));
  } catch (const std::exception& e) {
    return text_response(500, e.what());
  }
}

// The shared pointer is taken by value and lives in the coroutine frame, so the reference given to
// the check stays valid across the suspension.
boost::asio::awaitable<HttpResponse> handle_verify_engine(std::shared_ptr<DaemonState> state, HttpRequest) {
  co_return step_reply(co_await engine_check::verify_engine(*state));
}

boost::asio::awaitable<HttpResponse> handle_verify_transcribe(std::shared_ptr<DaemonState>, HttpRequest) {
  co_return step_reply(co_await verify::verify_transcribe());
}

boost::asio::awaitable<HttpResponse> handle_verify_caption(std::shared_ptr<DaemonState> state, HttpRequest) {
  co_return step_reply(co_await verify::verify_caption(*state));
}

boost::asio::awaitable<HttpResponse> handle_verify_photos(std::shared_ptr<DaemonState> state, HttpRequest) {
  co_return step_reply(co_await verify::verify_photos(*state));
}

// Any body bytes: the check reads the language and locale only from a JSON object.
boost::asio::awaitable<HttpResponse> handle_verify_browser(std::shared_ptr<DaemonState>,
                                                           HttpRequest request) {
  // Kept in a local because it is used twice, for the log line and for the reply. The body is
  // moved out, so the request must not be read for it afterwards.
  const VerifyStepResult result = co_await verify::run_browser_check(std::move(request.body));
  engine_check::verify_log_outcome("browser", result);
  co_return step_reply(result);
}

// Has no suspension point and does not use step_reply, since the progress is not a step result.
boost::asio::awaitable<HttpResponse> handle_verify_browser_progress(std::shared_ptr<DaemonState>,
                                                                    HttpRequest) {
  co_return json_text_response(verify::browser_verify_progress_json());
}

}  // namespace

void register_verify_routes(Router& router) {
  router.post("/verify/engine",
              open_to_rounds("a self-test of the agent engine with one trivial question; changes nothing"),
              handle_verify_engine);
  router.post("/verify/transcribe",
              open_to_rounds("a self-test on the service's own sample; changes nothing"),
              handle_verify_transcribe);
  router.post("/verify/caption", open_to_rounds("a self-test on the service's own sample; changes nothing"),
              handle_verify_caption);
  router.post("/verify/photos",
              open_to_rounds("a self-test that reads the photo library's state; changes nothing"),
              handle_verify_photos);
  router.post("/verify/browser", open_to_rounds("a self-test of the automation browser; changes nothing"),
              handle_verify_browser);
  router.get("/verify/browser/progress", open_to_rounds("reads the service's state and changes nothing"),
             handle_verify_browser_progress);
}

}  // namespace tavrin::daemon::server
